#!/bin/sh
# Times the folder tools against common command-line tools and prints a table:
# the duplicate scan against jdupes -r, fdupes -r and rmlint on one generated
# tree of about 3000 media files (2.5 GB), checking that all of them report
# the same duplicate files.
#
#   bench/tools.sh [FOLDER] [--runs N] [--files N]
#
# Without a folder the tree is written to a temporary folder and removed
# afterwards; with one it is written there once and reused by later runs.
# Missing tools (Debian packages jdupes, fdupes, rmlint) are installed with
# apt-get, which needs root.
#
# The extraction half (our extraction against unzip and bsdtar) is not
# measured yet; it joins bench_tools after the duplicate scan.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

missing=""
for tool in jdupes fdupes rmlint; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  # shellcheck disable=SC2086
  $sudo apt-get install -y $missing >/dev/null ||
    { $sudo apt-get update >/dev/null && $sudo apt-get install -y $missing >/dev/null; }
fi

if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build --target bench_tools

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmo-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

folder="$scratch/tools"
options=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs|--files) options="$options $1 $2"; shift 2 ;;
    *) folder="$1"; shift ;;
  esac
done

# shellcheck disable=SC2086
build/bench/bench_tools $options "$folder"
