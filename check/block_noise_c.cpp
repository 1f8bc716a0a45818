// Reference variants of both engines: the arithmetic step by step, one pixel at
// a time. The vector variants are checked against these.
#include "check/block_noise.h"

#include "check/block_scan.h"

int ComputeLuma(const unsigned char* pixel) {
  const int blue = pixel[0], green = pixel[1], red = pixel[2];
  return (299 * red + 587 * green + 114 * blue) / 1000;
}

int IsNoisyClippedBlock(const unsigned char* sourceBlock, const unsigned char* decodedBlock, ptrdiff_t rowBytes,
                        int pixelBytes, int columns, int rows, int yDifference, int pixelCount) {
  int count = 0;
  for (int row = 0; row < rows; ++row) {
    const unsigned char* source = sourceBlock + row * rowBytes;
    const unsigned char* decoded = decodedBlock + row * rowBytes;
    for (int column = 0; column < columns; ++column) {
      int difference = ComputeLuma(source + column * pixelBytes) - ComputeLuma(decoded + column * pixelBytes);
      if (difference < 0) difference = -difference;
      if (difference >= yDifference) ++count;
    }
  }
  return count >= pixelCount ? 1 : 0;
}

int IsNoisyBlock(const unsigned char* sourceBlock, const unsigned char* decodedBlock, ptrdiff_t rowBytes,
                 int pixelBytes, int yDifference, int pixelCount) {
  return IsNoisyClippedBlock(sourceBlock, decodedBlock, rowBytes, pixelBytes, 8, 8, yDifference, pixelCount);
}

int CheckBlockNoise_c(const unsigned char* source, const unsigned char* decoded, const BITMAPINFOHEADER* format,
                      int yDifference, int pixelCount) {
  const int pixelBytes = format->biBitCount / 8;
  // A pixel narrower than blue, green, red has no luma here, and measuring
  // three bytes of it would reach past the end of the frame at its last pixel.
  if (pixelBytes < 3) return 0;
  BlockScanGeometry scan;
  if (!MeasureBlockScan(format, format->biBitCount, &scan)) return 0;
  for (int64_t blockY = 0; blockY < scan.height; blockY += 8) {
    const int rows = ClipToBlock(scan.height - blockY);
    for (int64_t blockX = 0; blockX < scan.width; blockX += 8) {
      const int columns = ClipToBlock(scan.width - blockX);
      const size_t offset = (size_t)blockY * scan.rowBytes + (size_t)blockX * pixelBytes;
      const int noisy =
          rows == 8 && columns == 8
              ? IsNoisyBlock(source + offset, decoded + offset, scan.rowBytes, pixelBytes, yDifference, pixelCount)
              : IsNoisyClippedBlock(source + offset, decoded + offset, scan.rowBytes, pixelBytes, columns, rows,
                                    yDifference, pixelCount);
      if (noisy) return 1;
    }
  }
  return 0;
}

int PlainQuietByteLimit(int yDifference) {
  if (yDifference <= 0) return -1;
  return yDifference > 256 ? 255 : yDifference - 1;
}

int MmxQuietByteLimit(int threshold) {
  const int t = threshold & 0xFF;
  return t < 2 ? -1 : t - 2;
}

int MeasureLumaMmx(const unsigned char* pixel) {
  // Two partial sums, each shifted before they are added; the fourth lane
  // (the byte after the pixel) carries weight 0, so it is not loaded at all.
  const unsigned blue = pixel[0], green = pixel[1], red = pixel[2];
  return (int)(((29u * blue + 150u * green) >> 4) + ((77u * red) >> 4));
}

int RoundLumaDifferenceMmx(int difference) { return (difference >> 4) + ((difference & 7) != 0 ? 1 : 0); }

unsigned char CountNoisyPixelsMmxClipped(const unsigned char* sourceBlock, const unsigned char* decodedBlock,
                                         ptrdiff_t rowBytes, int columns, int rows, int threshold) {
  const uint8_t limit = (uint8_t)(threshold & 0xFF);
  uint8_t count = 0;
  for (int row = 0; row < rows; ++row) {
    const unsigned char* source = sourceBlock + row * rowBytes;
    const unsigned char* decoded = decodedBlock + row * rowBytes;
    for (int column = 0; column < columns; ++column) {
      int difference = MeasureLumaMmx(source + 3 * column) - MeasureLumaMmx(decoded + 3 * column);
      if (difference < 0) difference = -difference;
      const uint8_t rounded = (uint8_t)RoundLumaDifferenceMmx(difference);
      if (rounded >= limit) count = (uint8_t)(count + 1);
    }
  }
  return count;
}

unsigned char CountNoisyPixelsMmx(const unsigned char* sourceBlock, const unsigned char* decodedBlock,
                                  ptrdiff_t rowStep, int threshold) {
  return CountNoisyPixelsMmxClipped(sourceBlock, decodedBlock, rowStep + 21, 8, 8, threshold);
}

int CheckBlockNoiseMmx_c(const unsigned char* source, const unsigned char* decoded, const BITMAPINFOHEADER* format,
                         int yDifference, int pixelCount) {
  BlockScanGeometry scan;
  if (!MeasureBlockScan(format, 24, &scan)) return 0;
  for (int64_t blockY = 0; blockY < scan.height; blockY += 8) {
    const int rows = ClipToBlock(scan.height - blockY);
    for (int64_t blockX = 0; blockX < scan.width; blockX += 8) {
      const int columns = ClipToBlock(scan.width - blockX);
      const size_t offset = (size_t)blockY * scan.rowBytes + (size_t)blockX * 3;
      const uint8_t count =
          rows == 8 && columns == 8
              ? CountNoisyPixelsMmx(source + offset, decoded + offset, scan.rowBytes - 21, yDifference)
              : CountNoisyPixelsMmxClipped(source + offset, decoded + offset, scan.rowBytes, columns, rows,
                                           yDifference);
      if ((int)count >= pixelCount) return 1;
    }
  }
  // No MMX registers are used by any variant, so there is no MMX state to
  // clear on the way out.
  return 0;
}
