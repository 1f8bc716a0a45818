#pragma once

#include <string>

// A folder of this test process's own for the files its tests write, made on
// first use and removed with everything in it when the process ends: runs of
// the suites used to leave their AVIs behind, and many runs filled the disk.
// TR8K_KEEP_TEST_FILES=1 keeps it, to look at after a failure. The name ends
// with '/'.
std::string ScratchFolder();
