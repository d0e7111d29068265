#!/bin/sh
# Times the folder tools against common command-line tools and prints a table
# for each:
# - the duplicate scan against jdupes -r, fdupes -r and rmlint on one generated
#   tree of about 3000 media files (2.5 GB), checking that all of them report
#   the same duplicate files;
# - the extraction of 20 generated ZIP archives (3000 members, about 350 MB
#   unpacked, stored and deflated) against unzip and bsdtar, each into fresh
#   folders, checking that every extracted tree (file list and contents)
#   equals what the archives were made from.
#
#   bench/tools.sh [FOLDER] [--runs N] [--files N] [--archives N] [--only scan|extract]
#
# Without a folder the data is written to a temporary folder and removed
# afterwards; with one it is written there once and reused by later runs.
# Missing tools (Debian packages jdupes, fdupes, rmlint, unzip,
# libarchive-tools) are installed with apt-get, which needs root. The build
# folder is build/, or VELMO_BUILD_DIR when set.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${VELMO_BUILD_DIR:-build}"

missing=""
for tool in jdupes fdupes rmlint unzip bsdtar; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    case "$tool" in
      bsdtar) missing="$missing libarchive-tools" ;;
      *) missing="$missing $tool" ;;
    esac
  fi
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  # shellcheck disable=SC2086
  $sudo apt-get install -y $missing >/dev/null ||
    { $sudo apt-get update >/dev/null && $sudo apt-get install -y $missing >/dev/null; }
fi

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target bench_tools

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmo-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

folder="$scratch/tools"
options=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs|--files|--archives|--only) options="$options $1 $2"; shift 2 ;;
    *) folder="$1"; shift ;;
  esac
done

# shellcheck disable=SC2086
"$build/bench/bench_tools" $options "$folder"
