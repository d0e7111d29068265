#!/bin/sh
# Builds Velmo Viewer and runs every test suite.   ./test.sh
set -eu
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/deps.sh" test
"$root/scripts/build.sh"
cd "$root/build"
ctest --output-on-failure -j"$(nproc)"
