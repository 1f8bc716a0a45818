// A minimal check harness for the Windows test programs that run under Wine:
// every check prints its failure with the case name, and the program ends with
// one "N passed, M failed" line and a nonzero status when anything failed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

struct CheckTally {
  int passed = 0;
  int failed = 0;
};

inline CheckTally checkTally;

inline bool Check(bool ok, const char* what, const char* caseName = "") {
  if (ok) {
    ++checkTally.passed;
  } else {
    ++checkTally.failed;
    std::printf("FAIL: %s%s%s\n", caseName, *caseName ? ": " : "", what);
  }
  return ok;
}

inline bool CheckEqual(long long actual, long long expected, const char* what, const char* caseName = "") {
  if (actual == expected) return Check(true, what, caseName);
  char line[256];
  std::snprintf(line, sizeof line, "%s: got %lld, want %lld", what, actual, expected);
  return Check(false, line, caseName);
}

// Compares bytes and names the first offset that differs.
inline bool CheckBytes(const void* actual, const void* expected, size_t count, const char* what,
                       const char* caseName = "") {
  const unsigned char* a = static_cast<const unsigned char*>(actual);
  const unsigned char* e = static_cast<const unsigned char*>(expected);
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != e[i]) {
      char line[256];
      std::snprintf(line, sizeof line, "%s: byte %u is %02X, want %02X", what, unsigned(i), a[i], e[i]);
      return Check(false, line, caseName);
    }
  }
  return Check(true, what, caseName);
}

inline int CheckSummary() {
  std::printf("%d passed, %d failed\n", checkTally.passed, checkTally.failed);
  return checkTally.failed == 0 ? 0 : 1;
}
