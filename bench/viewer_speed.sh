#!/bin/sh
# Times stepping through 24 MP pictures, panning at zoom 4 and loading a grid
# of 200 12 MP pictures, and prints each figure beside its goal.
#
#   bench/viewer_speed.sh [FIXTURE_FOLDER]
#
# Without a folder the fixtures are written to a temporary folder and removed
# afterwards; with one they are written there once and reused by later runs.
# BUILD_DIR chooses the build folder (default: build).
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

build="${BUILD_DIR:-build}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target bench_viewer_speed

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmo-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

fixtures="${1:-$scratch/fixtures}"

# Qt warns on every start without a private runtime folder.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  mkdir -m 700 "$scratch/run"
  export XDG_RUNTIME_DIR="$scratch/run"
fi

# One screen of 1920x1080, as on a common desktop.
cat > "$scratch/screens.json" <<'JSON'
{"screens":[{"name":"main","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]}
JSON

QT_QPA_PLATFORM="offscreen:configfile=$scratch/screens.json" \
  "$build/bench/bench_viewer_speed" "$fixtures"
