#!/bin/sh
# Times decoding large pictures (JPEG, PNG with alpha, WebP, TIFF) into
# paint-ready pixmaps, with djpeg as the JPEG baseline, and prints a table.
#
#   bench/decode.sh [FIXTURE_FOLDER] [--runs N]
#
# Without a folder the fixtures are written to a temporary folder and removed
# afterwards; with one they are written there once and reused by later runs.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build --target bench_decode

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmo-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

fixtures="$scratch/fixtures"
runs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    *) fixtures="$1"; shift ;;
  esac
done

# Qt warns on every start without a private runtime folder.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  mkdir -m 700 "$scratch/run"
  export XDG_RUNTIME_DIR="$scratch/run"
fi

QT_QPA_PLATFORM=offscreen build/bench/bench_decode --runs "$runs" "$fixtures"
