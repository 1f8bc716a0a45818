#include "tests/support/scratch_folder.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

std::string made;

void RemoveScratch() {
  const char* keep = std::getenv("TR8K_KEEP_TEST_FILES");
  if (made.empty() || (keep != nullptr && *keep != '\0' && *keep != '0')) return;
  std::error_code ignored;
  std::filesystem::remove_all(made, ignored);
}

}  // namespace

std::string ScratchFolder() {
  static const std::string folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tr8k-test-XXXXXX";
    // A folder made afresh for each process, because process ids come round
    // again and a file left by an earlier process of the same id would be an
    // existing output the program refuses to overwrite.
    if (mkdtemp(&pattern[0]) == nullptr) return std::string("/tmp/tr8k-test-") + std::to_string(getpid()) + "-";
    made = pattern;
    std::atexit(RemoveScratch);
    return pattern + "/";
  }();
  return folder;
}
