# The "N passed, M failed" line a test program printed, for a suite's tally:
#   read_count_line "$output" "$status" NAME
# sets count_passed and count_failed. No line, or a failing exit status with
# nothing failed, counts as one failure, said on a FAIL line.
read_count_line() {
  local line
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' <<<"$1" | tail -n 1)
  count_passed=${line%% passed*} count_failed=${line#*, }
  count_failed=${count_failed%% failed*}
  if [ -z "$line" ]; then
    count_passed=0 count_failed=1
    echo "FAIL $3: no count line (exit status $2)"
  elif [ "$2" -ne 0 ] && [ "$count_failed" -eq 0 ]; then
    count_failed=1
    echo "FAIL $3: exit status $2 with no failed check"
  fi
}
