#!/bin/sh
# Installs the Debian packages that building and running Velmo Viewer need
# ("run"), and those its tests and benchmarks need as well ("test").
# Only missing packages are installed, so a second run costs nothing.
set -eu

RUN_PACKAGES="cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-image-formats-plugins qt6-qpa-plugins
  libqt6opengl6-dev nlohmann-json3-dev libzip-dev libturbojpeg0-dev libjpeg62-turbo-dev fonts-dejavu-core fonts-symbola
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav"
TEST_PACKAGES="ffmpeg xvfb xauth xdotool openbox trayer x11-xserver-utils x11-utils libjpeg-turbo-progs
  dpkg-dev file desktop-file-utils appstream
  clang libclang-rt-14-dev"

case "${1:-run}" in
  run) wanted=$RUN_PACKAGES ;;
  test) wanted="$RUN_PACKAGES $TEST_PACKAGES" ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

missing=""
for package in $wanted; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
