# The pass/fail tally every shell suite keeps, and its closing line
#   suite NAME: N passed, M failed
# which tools/test.sh reads. Source it, then call the checks; end with
# end_suite NAME, which exits non-zero when anything failed.
passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok   $*"; }
fail() { failed=$((failed + 1)); echo "FAIL $*"; }
# check NAME COMMAND...: passes when the command succeeds.
check() { local name=$1; shift; if "$@"; then pass "$name"; else fail "$name"; fi; }
# check_equal NAME ACTUAL EXPECTED
check_equal() { if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: got '$2', want '$3'"; fi; }
end_suite() {
  echo "suite $1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit $?
}
