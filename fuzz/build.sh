#!/bin/sh
# Configures (once) and builds the fuzz targets and the corpus maker with
# clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer into
# build-fuzz/ (BUILD_FUZZ names another folder).
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_FUZZ:-$root/build-fuzz}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DVELMO_FUZZ=ON -DVELMO_BUILD_TESTS=OFF -DVELMO_BUILD_BENCH=OFF
fi
cmake --build "$build" --target fuzzers make_corpus
