// The forced key-frame decision: a frame listed in the plan, a delta frame
// larger than a scene change allows, or a delta frame whose decoded picture
// shows block noise is compressed once more as a key frame.
#include "encode/key_frame_decision.h"

#include "check/block_noise.h"

namespace {

bool IsPlanMode(uint8_t keyInfoSource) { return keyInfoSource >= 1 && keyInfoSource <= 3; }

}  // namespace

int DecideKeyFrame(WriterState* writer, const void* frame, const BITMAPINFOHEADER* format, int yDifference,
                   int pixelCount) {
  JobContext& job = jobContext;
  if (!IsPlanMode(encoderSettings.keyInfoSource) || job.planCursor == nullptr) {
    return writer->lastKeyFlag == 0 ? CheckDeltaFrame(writer, frame, format, yDifference, pixelCount) : 1;
  }
  int compressed = 1;
  if (job.planCountdown == 0) {
    // A listed frame: no scene test or engine, the plan alone decides.
    if (writer->lastKeyFlag == 0) compressed = ForceKeyFrame(writer, frame);
    if (*job.planCursor != ListTerminator) ++job.planCursor;
    // Wraps below zero for an entry not ahead of this frame, which then never
    // comes round again within a job.
    job.planCountdown = (int32_t)(*job.planCursor - (uint32_t)job.currentFrame - 1u);
    return compressed;
  }
  if (writer->lastKeyFlag == 0) compressed = CheckDeltaFrame(writer, frame, format, yDifference, pixelCount);
  job.planCountdown = (int32_t)((uint32_t)job.planCountdown - 1u);
  return compressed;
}

int CheckDeltaFrame(WriterState* writer, const void* frame, const BITMAPINFOHEADER* format, int yDifference,
                    int pixelCount) {
  // The size test is free; it comes before any decode.
  if (writer->sceneThreshold != 0 && writer->lastSize > writer->sceneThreshold) return ForceKeyFrame(writer, frame);
  const uint8_t engine = encoderSettings.checkEngine;
  if (engine != 1 && engine != 2) return 1;
  // Without a decompressor nothing is ever decoded, and a check would judge
  // the frame against whatever the buffer happened to hold.
  if (writer->decompressor == nullptr) return 1;
  DecodeCompressedFrame(writer, ICDECOMPRESS_NOTKEYFRAME, format);
  const unsigned char* source = (const unsigned char*)frame;
  const int noisy = engine == 1
                        ? CheckBlockNoise(source, writer->decodedFrame, format, yDifference, pixelCount)
                        : CheckBlockNoiseMmx(source, writer->decodedFrame, format, yDifference, pixelCount);
  return noisy ? ForceKeyFrame(writer, frame) : 1;
}

int ForceKeyFrame(WriterState* writer, const void* frame) {
  RestartCompressor(&writer->compressor);
  return CompressFrame(frame, writer->compressedData, &writer->compressor, &writer->lastKeyFlag, &writer->lastSize);
}
