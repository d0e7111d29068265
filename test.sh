#!/bin/sh
# Builds Velmo Viewer and runs every test suite, then the same suites built
# with AddressSanitizer and UndefinedBehaviorSanitizer, then every fuzz target
# for VELMO_FUZZ_SECONDS (20) seconds.   ./test.sh
set -eu
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/deps.sh" test
"$root/scripts/build.sh"
(cd "$root/build" && ctest --output-on-failure -j"$(nproc)")
"$root/scripts/test-sanitized.sh"
"$root/fuzz/run.sh" "${VELMO_FUZZ_SECONDS:-20}"
