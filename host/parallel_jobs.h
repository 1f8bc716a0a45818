// A job in segments on this machine: one child process per segment, each
// the program itself with --segment I/K, at most --jobs at a time, then the
// parts joined into the one output. Ctrl-C stops every child; the output
// then holds the frames finished in order.
#pragma once

#include <string>
#include <vector>

// The child's command line: the parent's own arguments, followed (before a
// "--", where there is one) by the options that make it encode one segment
// into its own part. Later options override earlier ones. With readAhead
// the child reads its frames ahead on a thread of their own.
std::vector<std::string> SegmentChildArguments(int argc, const char* const* argv, int index, int count,
                                               const std::vector<int32_t>& splitPoints, const std::string& part,
                                               const std::string& partLog, const std::string& partCauses = "",
                                               bool readAhead = false);
