// The host's clip reader on any bytes, as YUV4MPEG2 when they carry its
// signature and as raw bgr24 frames otherwise: opened, every frame read,
// closed, as a job and the report do.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/clip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool y4m = size >= 9 && std::string((const char*)data, 9) == "YUV4MPEG2";
  const int fd = memfd_create("clip", 0);
  if (fd < 0) return 0;
  if (write(fd, data, size) != (ssize_t)size) {
    close(fd);
    return 0;
  }
  HostOptions options;
  options.input = "/proc/self/fd/" + std::to_string(fd);
  if (!y4m) {
    options.rawWidth = 1 + data[0] % 48;
    options.rawHeight = 1 + data[1] % 48;
    options.rateNumerator.set = options.rateDenominator.set = true;
    options.rateNumerator.value = 25;
    options.rateDenominator.value = 1;
  }
  Clip clip;
  std::string error;
  if (OpenClip(options, &clip, &error)) {
    for (int32_t i = 0; i < clip.frameCount && i < 64; ++i)
      if (ReadClipFrame(&clip, i, &error) == nullptr) break;
    CloseClip(&clip);
  } else if (error.empty()) {
    __builtin_trap();  // a refusal always says why
  }
  close(fd);
  return 0;
}
