#!/bin/sh
# Builds Velmo Viewer and starts it: with media files it opens them, without
# any it shows the start window.   ./run.sh [FILE...]
set -eu
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/deps.sh" run
"$root/scripts/build.sh"
exec "$root/build/velmo-viewer" "$@"
