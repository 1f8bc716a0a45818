// Runs the built tr8k as a script would, with per-test temporary files.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/marks.h"
#include "tests/support/scratch_folder.h"

namespace host_program {

const std::string Binary = TR8K_HOST_BINARY;

// Per process and test: ctest runs tests side by side, and other builds too.
inline std::string Temp(const std::string& name) {
  const std::string folder = ScratchFolder();
  std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : test)
    if (c == '/') c = '_';  // parameterised tests are named "Test/row"
  return folder + test + "_" + name;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Ran {
  int code;
  std::string out, err;
};

// Standard input is never the terminal the tests were started from: the
// program would stop there to ask before overwriting a file.
inline Ran RunCommand(const std::string& command) {
  const std::string out = Temp("stdout.txt"), err = Temp("stderr.txt");
  const int status = std::system((command + " </dev/null >" + out + " 2>" + err).c_str());
  return Ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
}

inline Ran RunProgram(const std::string& arguments) { return RunCommand(Binary + " " + arguments); }

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The frames a written key-frame log names, read as the next job would read
// it; a log that breaks the list rules reads as nothing.
inline std::vector<uint32_t> LogEntries(const std::string& path) {
  std::vector<uint32_t> entries;
  std::string error;
  if (!ReadMarksFile(path, &entries, &error)) ADD_FAILURE() << error;
  return entries;
}

}  // namespace host_program
