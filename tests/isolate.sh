#!/bin/sh
# Runs one test with HOME, TMPDIR and XDG_RUNTIME_DIR in a fresh temporary
# folder, so the user's settings and log are never touched.
set -eu
sandbox=$(mktemp -d "${TMPDIR:-/tmp}/velmo-test.XXXXXX")
trap 'rm -rf "$sandbox"' EXIT INT TERM
mkdir -p "$sandbox/home" "$sandbox/tmp" "$sandbox/run"
chmod 700 "$sandbox/run"
export HOME="$sandbox/home" TMPDIR="$sandbox/tmp" XDG_RUNTIME_DIR="$sandbox/run"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# Instances started by a test talk on a port of their own, never to a viewer
# the developer has open, nor to another test running in parallel.
export VELMO_IPC_PORT="$(shuf -i 20000-60000 -n 1)"
"$@"
