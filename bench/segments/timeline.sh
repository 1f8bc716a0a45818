#!/usr/bin/env bash
# Where the wall time of one `tr8k --jobs N` run goes: the parent's look at
# the clip before the first child starts, when each child starts and ends,
# the longest child against the children's mean (how well the segments are
# balanced), and how long the parent runs on after the last child (the
# parts still to be joined). A child started before the look waits for its
# segment; it starts, here, when it gets it (it then names itself after it). Taken from process starts and ends as strace sees them (filtered in
# the kernel, so the run is hardly slowed).
#
#   bench/segments/timeline.sh TR8K ARGS...      e.g. build/native/host/tr8k clip.y4m --jobs 8 -o out.avi
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 TR8K ARGS..." >&2; exit 2; }
command -v strace >/dev/null || { echo "needs strace" >&2; exit 2; }
trace=$(mktemp /tmp/tr8k-timeline.XXXXXX)
trap 'rm -f "$trace"' EXIT
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
strace -f --seccomp-bpf -ttt -s 64 -e trace=execve,exit_group,prctl -e signal=none -o "$trace" "$@" >/dev/null 2>&1 ||
  echo "(the run ended with exit status $?)"
# A child is an execve with "--segment", "I/K" among its arguments, or a
# waiting child's prctl(PR_SET_NAME, "tr8k I/K"); the parent is the first
# process of the trace. Wall times alone.
awk '
  function child(pid, s, at) {
    name[pid] = s; begin[pid] = at
    split(s, part, "/"); order[part[1] + 0] = pid
    if (first == "" || at < first) first = at
  }
  NR == 1 { parent = $1; start = $2 }
  /execve\(/ && $1 != parent && match($0, /"--segment", "[0-9]+\/[0-9]+"/) {
    s = substr($0, RSTART + 14, RLENGTH - 15); gsub(/"/, "", s); child($1, s, $2)
  }
  /prctl\(PR_SET_NAME, "tr8k [0-9]+\/[0-9]+"/ && match($0, /"tr8k [0-9]+\/[0-9]+"/) {
    s = substr($0, RSTART + 6, RLENGTH - 7); child($1, s, $2)
  }
  /exit_group\(/ { if ($1 == parent) finish = $2; else if ($1 in name) end[$1] = $2 }
  END {
    printf "look before the first child %7.3f s\n", first - start
    last = 0
    for (i = 1; i in order; i++) {
      p = order[i]
      printf "child %-6s %7.3f s to %7.3f s  (%6.3f s)\n", name[p], begin[p] - start, end[p] - start, end[p] - begin[p]
      if (end[p] > last) last = end[p]
      sum += end[p] - begin[p]; n++
      if (end[p] - begin[p] > longest) longest = end[p] - begin[p]
    }
    printf "children: %d, mean %.3f s, longest %.3f s (%.2f of the mean); last ends at %.3f s\n", n, sum / n,
      longest, longest * n / sum, last - start
    printf "after the last child       %7.3f s\n", finish - last
    printf "wall                       %7.3f s\n", finish - start
  }' "$trace"
