#include "host/marks.h"

#include <algorithm>

#include "host/failure_reasons.h"
#include "host/output_guard.h"
#include "keylist/list_reader.h"

namespace {

// A 0 after an entry cannot keep the marks ascending: it is left out, as the
// plan leaves it out of a list.
void TakeMark(void* context, uint32_t value) {
  std::vector<uint32_t>* marks = (std::vector<uint32_t>*)context;
  if (marks->empty() || value > marks->back()) marks->push_back(value);
}

}  // namespace

bool ReadMarksFile(const std::string& path, std::vector<uint32_t>* marks, std::string* error) {
  // A device or FIFO would be read without end, or block on opening.
  if (!CheckListPath("the marks file --marks", path, error)) return false;
  marks->clear();
  const ListWalk walk = ReadListFile(path.c_str(), TakeMark, marks);
  if (walk.fault == ListOk) return true;
  *error = "--marks " + DescribeListFault(path, walk);
  return false;
}

bool IsMarked(const std::vector<uint32_t>& marks, uint32_t frame) {
  return std::binary_search(marks.begin(), marks.end(), frame);
}
