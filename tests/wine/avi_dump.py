#!/usr/bin/env python3
"""Prints what an AVI file says about its first video stream, read straight
from the RIFF chunks: the stream header, the 40-byte format, the stream name,
and one line per sample (index order) with its size, key flag and MD5.

    avi_dump.py FILE.avi

Header lines are "field value"; sample lines are "sample I SIZE KEY MD5".
Exits 1 when the file is not a RIFF AVI with a video stream.
"""
import hashlib
import struct
import sys

AVIIF_KEYFRAME = 0x10


def chunks(data, start, end):
    """Yields (fourcc, list type or None, body start, body end)."""
    pos = start
    while pos + 8 <= end:
        fourcc, size = struct.unpack_from("<4sI", data, pos)
        body = pos + 8
        if fourcc in (b"RIFF", b"LIST"):
            yield fourcc, data[body:body + 4], body + 4, min(body + size, end)
        else:
            yield fourcc, None, body, min(body + size, end)
        pos = body + size + (size & 1)


def fourcc_text(value):
    return value.decode("latin-1").replace("\0", "\\0")


def main(path):
    data = open(path, "rb").read()
    if len(data) < 12 or data[:4] != b"RIFF" or data[8:12] != b"AVI ":
        print("not a RIFF AVI file", file=sys.stderr)
        return 1
    strh = strf = strn = None
    movi_start = None
    movi_samples = []
    index = []
    for fourcc, kind, start, end in chunks(data, 12, len(data)):
        if kind == b"hdrl":
            for f2, k2, s2, e2 in chunks(data, start, end):
                if k2 == b"strl" and strh is None:
                    for f3, _, s3, e3 in chunks(data, s2, e2):
                        if f3 == b"strh":
                            strh = data[s3:e3]
                        elif f3 == b"strf":
                            strf = data[s3:e3]
                        elif f3 == b"strn":
                            strn = data[s3:e3]
        elif kind == b"movi":
            movi_start = start - 4
            for f2, k2, s2, e2 in chunks(data, start, end):
                if k2 == b"rec ":
                    movi_samples += [(f3, s3, e3) for f3, _, s3, e3 in chunks(data, s2, e2)]
                elif k2 is None:
                    movi_samples.append((f2, s2, e2))
        elif fourcc == b"idx1":
            for pos in range(start, end - 15, 16):
                index.append(struct.unpack_from("<4sIII", data, pos))
    if strh is None or strh[:4] != b"vids" or strf is None:
        print("no video stream", file=sys.stderr)
        return 1

    (fcc_type, handler, flags, priority, language, initial, scale, rate, start, length,
     buffer_size, quality, sample_size) = struct.unpack_from("<4s4sIHHIIIIIIII", strh, 0)
    left, top, right, bottom = struct.unpack_from("<hhhh", strh, 48) if len(strh) >= 56 else (0, 0, 0, 0)
    (bi_size, bi_width, bi_height, bi_planes, bi_bits, bi_compression, bi_image,
     bi_xppm, bi_yppm, bi_used, bi_important) = struct.unpack_from("<IiiHH4sIiiII", strf, 0)
    print("fccType", fourcc_text(fcc_type))
    print("fccHandler", fourcc_text(handler))
    print("dwFlags", flags)
    print("dwScale", scale)
    print("dwRate", rate)
    print("dwStart", start)
    print("dwLength", length)
    print("dwSampleSize", sample_size)
    print("rcFrame", left, top, right, bottom)
    print("strfSize", len(strf))
    print("biSize", bi_size)
    print("biWidth", bi_width)
    print("biHeight", bi_height)
    print("biPlanes", bi_planes)
    print("biBitCount", bi_bits)
    print("biCompression", fourcc_text(bi_compression))
    print("biSizeImage", bi_image)
    print("strn", strn.split(b"\0", 1)[0].decode("latin-1") if strn else "")

    # Samples as the index lists them; offsets count from the movi list's
    # type field (or, in some writers, from the file start).
    video = [e for e in index if e[0][2:4] in (b"dc", b"db") and e[0][:2] == b"00"]
    if video:
        base = movi_start
        first_id, _, first_offset, _ = video[0]
        if data[first_offset:first_offset + 4] == first_id:
            base = 0
        for i, (ckid, ckflags, offset, size) in enumerate(video):
            body = data[base + offset + 8:base + offset + 8 + size]
            key = 1 if ckflags & AVIIF_KEYFRAME else 0
            print("sample", i, size, key, hashlib.md5(body).hexdigest())
    else:
        for i, (ckid, s, e) in enumerate(f for f in movi_samples if f[0][:2] == b"00"):
            print("sample", i, e - s, "?", hashlib.md5(data[s:e]).hexdigest())
    print("indexEntries", len(video))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
