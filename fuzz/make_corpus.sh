#!/bin/sh
# Rewrites the fuzz targets' seed corpora, fuzz/corpus/<target>/, with the
# small valid inputs of fuzz/make_corpus.cpp.   fuzz/make_corpus.sh
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_FUZZ:-$root/build-fuzz}"
"$root/fuzz/build.sh"
rm -rf "$root/fuzz/corpus"
export XDG_RUNTIME_DIR="$build/tmp/run"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/make_corpus" "$root/fuzz/corpus"
du -sh "$root/fuzz/corpus"/*
