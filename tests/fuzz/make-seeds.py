#!/usr/bin/env python3
"""Writes the AVI fuzzer's crafted seeds: a classic idx1 file, a large-file
(OpenDML) file with a super index and a standard index, and variants whose
sizes and counts claim far more than the file holds.

    make-seeds.py DIR
"""
import os
import struct
import sys


def chunk(fourcc, body):
    return fourcc + struct.pack("<I", len(body)) + body + (b"\0" if len(body) & 1 else b"")


def chunk_sized(fourcc, size, body):
    """A chunk whose size field says `size`, whatever the body holds."""
    return fourcc + struct.pack("<I", size) + body


def lst(kind, body):
    return chunk(b"LIST", kind + body)


def strh(handler=b"MP42", scale=1, rate=25, length=3):
    return struct.pack("<4s4sIHHIIIIIIII4h", b"vids", handler, 0, 0, 0, 0, scale, rate, 0, length, 0, 0xFFFFFFFF, 0,
                       0, 0, 16, 16)


def strf(width=16, height=16, fourcc=b"MP42"):
    return struct.pack("<IiiHH4sIiiII", 40, width, height, 1, 24, fourcc, width * height * 3, 0, 0, 0, 0)


SAMPLES = [b"KEYFRAME", b"delta1", b"delta22"]


def movie(samples):
    return b"".join(chunk(b"00dc", s) for s in samples)


def riff(body):
    return b"RIFF" + struct.pack("<I", len(body) + 4) + b"AVI " + body


def classic(idx1_count=None, sample_size=None):
    header = lst(b"hdrl", chunk(b"avih", b"\0" * 56) + lst(b"strl", chunk(b"strh", strh()) + chunk(b"strf", strf())))
    movi = lst(b"movi", movie(SAMPLES))
    entries = b""
    offset = 4
    for i, s in enumerate(SAMPLES):
        size = sample_size if sample_size is not None else len(s)
        entries += struct.pack("<4sIII", b"00dc", 0x10 if i == 0 else 0, offset, size)
        offset += 8 + len(s) + (len(s) & 1)
    idx1 = chunk(b"idx1", entries) if idx1_count is None else chunk_sized(b"idx1", idx1_count * 16, entries)
    return riff(header + movi + idx1)


def opendml(super_entries=1, super_count=None, std_count=None, std_size=None):
    """A super index in the stream list naming one ix00 chunk after the movie data."""
    def build(ix00_at):
        entries = b"".join(struct.pack("<QII", ix00_at, 0, len(SAMPLES)) for _ in range(super_entries))
        count = super_count if super_count is not None else super_entries
        indx = struct.pack("<HBBI4sIII", 4, 0, 0, count, b"00dc", 0, 0, 0) + entries
        header = lst(b"hdrl", chunk(b"avih", b"\0" * 56) +
                     lst(b"strl", chunk(b"strh", strh()) + chunk(b"strf", strf()) + chunk(b"indx", indx)))
        return header

    def body(ix00_at):
        header = build(ix00_at)
        movi_data_start = 12 + len(header) + 12  # the first sample chunk's header
        std = b""
        offset = movi_data_start
        for i, s in enumerate(SAMPLES):
            std += struct.pack("<II", offset + 8, len(s) | (0 if i == 0 else 0x80000000))
            offset += 8 + len(s) + (len(s) & 1)
        count = std_count if std_count is not None else len(SAMPLES)
        ix00 = chunk(b"ix00", struct.pack("<HBBI4sQI", 2, 0, 1, count, b"00dc", 0, 0) + std)
        if std_size is not None:
            ix00 = ix00[:4] + struct.pack("<I", std_size) + ix00[8:]
        movi = lst(b"movi", movie(SAMPLES) + ix00)
        return header, movi

    header, movi = body(0)
    ix00_at = 12 + len(header) + len(movi) - (8 + 24 + 8 * len(SAMPLES))
    header, movi = body(ix00_at)
    return riff(header + movi)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    seeds = {
        "classic.avi": classic(),
        "classic-idx1-count-huge.avi": classic(idx1_count=0x0FFFFFFF),
        "classic-sample-size-huge.avi": classic(sample_size=0x7FFFFFF0),
        "opendml.avi": opendml(),
        "opendml-super-count-huge.avi": opendml(super_count=0xFFFFFFFF),
        "opendml-std-count-huge.avi": opendml(std_count=0xFFFFFFFF),
        "opendml-same-chunk-20-times.avi": opendml(super_entries=20),
        "opendml-std-size-huge.avi": opendml(std_size=0xFFFFFFF0),
        "strf-size-huge.avi": riff(lst(b"hdrl", lst(b"strl", chunk(b"strh", strh()) +
                                                    chunk_sized(b"strf", 0xFFFFFFF0, strf())))),
        "list-size-huge.avi": riff(chunk_sized(b"LIST", 0xFFFFFFF0, b"hdrl" + chunk(b"strh", strh()))),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
