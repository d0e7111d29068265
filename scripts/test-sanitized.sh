#!/bin/sh
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (g++,
# like the normal build) into build-asan/ (BUILD_ASAN names another folder)
# and runs every test suite there.   scripts/test-sanitized.sh [CTEST_ARGS...]
#
# Any report ends the process that made it, so the suite fails. Leaks are
# reported too, except those of the system libraries listed in
# tests/lsan.supp, which allocate once per process and never free.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_ASAN:-$root/build-asan}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMO_SANITIZE=ON -DVELMO_BUILD_BENCH=OFF
fi
cmake --build "$build"

# allocator_may_return_null: a failed allocation returns null, as the C
# library's does, so a header claiming an absurd size meets the code's own
# checks rather than the sanitizer's allocator limit.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:allocator_may_return_null=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd "$build"
log="$build/Testing/sanitized.log"
mkdir -p "$(dirname "$log")"
if ctest --output-on-failure -j"$(nproc)" --output-log "$log" "$@"; then
  exit 0
fi
# LeakSanitizer's own tracer now and then faults while it stops a process's
# threads at exit (GStreamer's are still winding down): "LeakSanitizer has
# encountered a fatal error", no report. When that is what every failed suite
# shows, those suites run once more; any other failure stands.
failed=$(cat Testing/Temporary/LastTestsFailed.log 2>/dev/null | grep -c . || true)
tracer=$(grep -c "LeakSanitizer has encountered a fatal error" "$log" || true)
if [ "$failed" -gt 0 ] && [ "$tracer" -ge "$failed" ]; then
  echo "LeakSanitizer's tracer failed in $failed suite(s), which is no finding: running them again"
  ctest --output-on-failure --rerun-failed
else
  exit 1
fi
