#!/usr/bin/env bash
# Where the wall time of one `tr8k --jobs N` run goes: the parent's look at
# the clip before the first child starts, when each child starts and ends,
# the longest child against the children's mean (how well the segments are
# balanced), and how long the parent runs on after the last child (the
# parts still to be joined). A child started before the look waits for its
# segment; it starts, here, when it gets it (it then names itself after it).
# Taken from the kernel's process tracepoints through perf, which cost the
# traced processes nothing: strace's filter made each system call of the
# look's many small reads dozens of times slower, and the look with them.
#
#   bench/segments/timeline.sh TR8K ARGS...      e.g. build/native/host/tr8k clip.y4m --jobs 8 -o out.avi
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 TR8K ARGS..." >&2; exit 2; }
command -v perf >/dev/null || { echo "needs perf" >&2; exit 2; }
trace=$(mktemp /tmp/tr8k-timeline.XXXXXX)
trap 'rm -f "$trace" "$trace.data"' EXIT
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
perf record -q -o "$trace.data" -e sched:sched_process_exec,sched:sched_process_exit,task:task_rename -- "$@" \
  >/dev/null 2>&1 || echo "(the run ended with exit status $?)"
perf script -i "$trace.data" -F pid,time,event,trace 2>/dev/null >"$trace"
# A child is a process that renames itself "tr8k I/K" (a waiting child given
# its segment); one started with its command line is named by the order it
# started in. The parent is the first process to exec. Wall times alone.
awk '
  function child(pid, s, at) {
    name[pid] = s; begin[pid] = at
    split(s, part, "/"); order[part[1] + 0] = pid
    if (first == "" || at < first) first = at
  }
  { split($1, ids, "/"); pid = ids[1]; at = $2 + 0 }
  /sched_process_exec:/ {
    if (parent == "") { parent = pid; start = at }
    else execAt[pid] = at
  }
  /task_rename:/ && match($0, /newcomm=tr8k [0-9]+\/[0-9]+/) { child(pid, substr($0, RSTART + 13, RLENGTH - 13), at) }
  /sched_process_exit:/ && /group_dead=true/ { if (pid == parent) finish = at; else ended[pid] = at }
  END {
    # Started after the look, once the waiting children had their segments.
    for (pid in execAt) if (!(pid in name) && first != "" && execAt[pid] > first) started[++late] = pid
    for (i = 1; i <= late; i++) for (j = i + 1; j <= late; j++)
      if (execAt[started[j]] < execAt[started[i]]) { t = started[i]; started[i] = started[j]; started[j] = t }
    n = 0; for (i = 1; i in order; i++) n++
    for (i = 1; i <= late; i++) child(started[i], (n + i) "/?", execAt[started[i]])
    printf "look before the first child %7.3f s\n", first - start
    last = 0; n = 0
    for (i = 1; i in order; i++) {
      p = order[i]
      printf "child %-6s %7.3f s to %7.3f s  (%6.3f s)\n", name[p], begin[p] - start, ended[p] - start, ended[p] - begin[p]
      if (ended[p] > last) last = ended[p]
      sum += ended[p] - begin[p]; n++
      if (ended[p] - begin[p] > longest) longest = ended[p] - begin[p]
    }
    printf "children: %d, mean %.3f s, longest %.3f s (%.2f of the mean); last ends at %.3f s\n", n, sum / n,
      longest, longest * n / sum, last - start
    printf "after the last child       %7.3f s\n", finish - last
    printf "wall                       %7.3f s\n", finish - start
  }' "$trace"
