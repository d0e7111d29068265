#!/bin/sh
# Runs every fuzz target for a bounded time and prints a table: target,
# executions, seconds, crashes.   fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]
# (60 seconds and every target by default.)
#
# Each target starts from its seed corpus (fuzz/corpus/<target>/, never
# written) and from what earlier runs found (build-fuzz/corpus/<target>/,
# where new inputs go, so a rerun goes on from there). An input that crashes
# a target, leaks, or runs longer than 10 seconds is saved as
# build-fuzz/crashes/<target>/<kind>-<hash>; rerun it with
# build-fuzz/fuzz/fuzz_<target> FILE. Exit status 1 when any target failed.
set -eu
seconds="${1:-60}"
[ $# -gt 0 ] && shift
targets="${*:-decode settings request member_name extract natural_order fit_size}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_FUZZ:-$root/build-fuzz}"
"$root/fuzz/build.sh" >/dev/null

# The targets' scratch folders live here, away from the user's temporary folder.
export TMPDIR="$build/tmp" XDG_RUNTIME_DIR="$build/tmp/run"
rm -rf "$TMPDIR"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

failed=0
printf '%-14s %12s %8s %8s\n' target executions seconds crashes
for target in $targets; do
  program="$build/fuzz/fuzz_$target"
  seeds="$root/fuzz/corpus/$target"
  found="$build/corpus/$target"
  crashes="$build/crashes/$target"
  log="$build/logs/$target.log"
  mkdir -p "$found" "$crashes" "$(dirname "$log")"
  before=$(find "$crashes" -type f | wc -l)
  start=$(date +%s.%N)
  status=0
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$found" "$seeds" >"$log" 2>&1 || status=$?
  end=$(date +%s.%N)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  new=$(($(find "$crashes" -type f | wc -l) - before))
  if [ "$status" -ne 0 ] && [ "$new" -eq 0 ]; then
    new=1  # ended abnormally without saving an input: count it, the log tells
  fi
  [ "$new" -gt 0 ] && failed=1
  printf '%-14s %12s %8s %8d\n' "$target" "${runs:-?}" "$(awk "BEGIN { printf \"%.1f\", $end - $start }")" "$new"
done
if [ "$failed" -ne 0 ]; then
  echo "Crashes: see $build/crashes/ and the logs in $build/logs/" >&2
fi
exit "$failed"
