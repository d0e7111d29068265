#!/bin/sh
# Builds Velmo Viewer and runs every test suite.   ./test.sh
# The sanitized suites and the fuzz targets run separately:
# scripts/test-sanitized.sh and fuzz/run.sh SECONDS.
set -eu
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/deps.sh" test
"$root/scripts/build.sh"
cd "$root/build"
ctest --output-on-failure -j"$(nproc)"
