#!/bin/bash
# Installation and Debian package, on a finished build:
#   tst_package.sh BUILD_DIR CMAKE CPACK
# 1. `cmake --install` into a DESTDIR holds the program, its icon file, the
#    desktop entry, the hicolor icons and the AppStream metainfo;
# 2. desktop-file-validate and appstreamcli accept what is installed;
# 3. `cpack -G DEB` builds a package with the same files, whose Depends names
#    the Qt 6 libraries, the plugins and libzip, and which apt could install
#    here (simulated: nothing is installed into the system);
# 4. the program unpacked from the package opens a picture end to end, and
#    loads its media library for a video.
# Everything it writes stays in a fresh temporary folder.
set -euo pipefail

build=$1 cmake=$2 cpack=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/velmo-package.XXXXXX")
viewer_pid=""
cleanup() {
  if [ -n "$viewer_pid" ]; then kill "$viewer_pid" 2>/dev/null || true; wait "$viewer_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
pass() { echo "PASS   : $*"; }
fail() { echo "FAIL!  : $*"; failures=$((failures + 1)); }
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
step() { echo; echo "=== $*"; }

for tool in desktop-file-validate appstreamcli dpkg-deb dpkg-shlibdeps apt-get ffmpeg; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL!  : $tool is missing (scripts/deps.sh test installs it)"
    exit 1
  fi
done

readonly ID=org.example.velmo_viewer
readonly SIZES="16 24 32 48 64 128 256"
readonly MIME_TYPES="image/bmp image/gif image/jpeg image/png image/tiff image/webp
  video/x-msvideo video/x-matroska video/quicktime video/mp4 video/webm"
# The library folder as configured (lib, or lib/<multiarch> for a /usr prefix).
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
# Installed paths, relative to the root of an installation under /usr.
expected_files() {
  echo usr/bin/velmo-viewer
  echo "usr/$libdir/velmo-viewer/libvelmo-media.so"
  echo usr/share/velmo-viewer/skava.ico
  echo usr/share/applications/velmo-viewer.desktop
  echo "usr/share/metainfo/$ID.metainfo.xml"
  for size in $SIZES; do echo "usr/share/icons/hicolor/${size}x${size}/apps/velmo-viewer.png"; done
}

# Width and height of a PNG, from its header.
png_size() {
  local bytes
  read -r -a bytes <<<"$(od -An -tu1 -j16 -N8 "$1")"
  echo "$(( (bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3] ))x$(( (bytes[4] << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7] ))"
}

step "cmake --install into a DESTDIR"
root=$work/root
if DESTDIR=$root "$cmake" --install "$build" --prefix /usr >"$work/install.log" 2>&1; then
  pass "cmake --install"
else
  cat "$work/install.log"; fail "cmake --install"
fi
while read -r path; do
  check "installed: $path" test -s "$root/$path"
done < <(expected_files)
check "the program is executable" test -x "$root/usr/bin/velmo-viewer"
for size in $SIZES; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/velmo-viewer.png
  [ -f "$icon" ] || continue
  check "the ${size}x${size} icon is a PNG of that size" test "$(png_size "$icon")" = "${size}x${size}"
done
# Nothing installed beyond the expected files.
(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/installed.txt"
expected_files | sort >"$work/expected.txt"
check "no other files installed" diff -u "$work/expected.txt" "$work/installed.txt"

step "Desktop entry"
desktop=$root/usr/share/applications/velmo-viewer.desktop
if desktop-file-validate "$desktop"; then pass "desktop-file-validate"; else fail "desktop-file-validate"; fi
check "Name=Velmo Viewer" grep -qx "Name=Velmo Viewer" "$desktop"
check "Exec=velmo-viewer %F" grep -qx "Exec=velmo-viewer %F" "$desktop"
check "Icon=velmo-viewer" grep -qx "Icon=velmo-viewer" "$desktop"
mime_line=$(grep "^MimeType=" "$desktop" || true)
for type in $MIME_TYPES; do
  check "MimeType has $type" grep -q ";$type;" <<<";${mime_line#MimeType=}"
done
check "MimeType has exactly the media types" test "$(tr ';' '\n' <<<"${mime_line#MimeType=}" | grep -c .)" -eq "$(wc -w <<<"$MIME_TYPES")"

step "AppStream metainfo"
metainfo=$root/usr/share/metainfo/$ID.metainfo.xml
if appstreamcli validate --no-net --pedantic --explain "$metainfo"; then
  pass "appstreamcli validate"
else
  fail "appstreamcli validate"
fi
if appstreamcli validate-tree --no-net "$root"; then
  pass "appstreamcli validate-tree"
else
  fail "appstreamcli validate-tree"
fi
check "the metainfo launches velmo-viewer.desktop" \
  grep -q '<launchable type="desktop-id">velmo-viewer.desktop</launchable>' "$metainfo"

step "cpack -G DEB"
if (cd "$work" && "$cpack" -G DEB -B "$work/package" --config "$build/CPackConfig.cmake") >"$work/cpack.log" 2>&1; then
  pass "cpack -G DEB"
else
  cat "$work/cpack.log"; fail "cpack -G DEB"
fi
debs=("$work"/package/velmo-viewer_*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "one velmo-viewer_*.deb built"
  echo "Totals: $failures failed"
  exit 1
fi
deb=${debs[0]}
pass "built $(basename "$deb")"
dpkg-deb -I "$deb"

check "Package: velmo-viewer" test "$(dpkg-deb -f "$deb" Package)" = velmo-viewer
check "Architecture: $(dpkg --print-architecture)" test "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)"
depends=$(dpkg-deb -f "$deb" Depends)
# Each name must appear as a whole package name in Depends.
dependency_names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/^ *//; s/ *$//' | sort -u)
for package in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6multimedia6 \
  libqt6multimediawidgets6 qt6-qpa-plugins qt6-image-formats-plugins gstreamer1.0-plugins-base \
  gstreamer1.0-plugins-good gstreamer1.0-libav libzip4 fonts-dejavu-core fonts-symbola; do
  check "Depends names $package" grep -qx "$package" <<<"$dependency_names"
done

# The package holds what the DESTDIR installation holds.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort >"$work/packaged.txt"
check "the package holds the installed files" diff -u "$work/expected.txt" "$work/packaged.txt"

# Every dependency resolves on this system: what `apt install ./velmo-viewer_*.deb`
# would do, simulated.
simulate() {  # simulate LOG [APT OPTIONS...]
  local log=$1; shift
  apt-get install --simulate -o Debug::NoLocking=1 "$@" "$deb" >"$log" 2>&1 \
    && grep -q "^Inst velmo-viewer " "$log"
}
if simulate "$work/apt.log"; then
  pass "apt-get install --simulate resolves every dependency here"
else
  cat "$work/apt.log"; fail "apt-get install --simulate resolves every dependency here"
fi
# And on a system without any package (an empty dpkg status), from the
# archive's package lists alone: what a fresh Debian 12 would install.
eval "$(apt-config shell lists Dir::State::lists/d)"
if compgen -G "${lists:-/var/lib/apt/lists/}*_Packages*" >/dev/null; then
  : >"$work/empty-status"
  if simulate "$work/apt-fresh.log" --no-install-recommends -o Dir::State::status="$work/empty-status"; then
    pass "apt-get install --simulate resolves every dependency from the archive ($(grep -c '^Inst ' "$work/apt-fresh.log") packages)"
  else
    cat "$work/apt-fresh.log"; fail "apt-get install --simulate resolves every dependency from the archive"
  fi
else
  echo "SKIP   : no package lists (apt-get update), so no resolution from the archive"
fi

step "The program from the package opens a picture"
unpacked=$work/unpacked
dpkg-deb -x "$deb" "$unpacked"
pictures=$work/pictures
mkdir -p "$pictures" "$work/run-tmp"
cp "$unpacked/usr/share/icons/hicolor/48x48/apps/velmo-viewer.png" "$pictures/picture.png"
log=$work/run-tmp/velmo_viewer.log
(cd "$pictures" && exec env TMPDIR="$work/run-tmp" QT_QPA_PLATFORM=offscreen \
  "$unpacked/usr/bin/velmo-viewer" picture.png >"$work/viewer.out" 2>&1) &
viewer_pid=$!
shown=no
for _ in $(seq 1 150); do  # up to 15 s
  if [ -f "$log" ] && grep -q "TIMING: viewer shown at " "$log"; then shown=yes; break; fi
  kill -0 "$viewer_pid" 2>/dev/null || break
  sleep 0.1
done
check "the viewer is shown" test "$shown" = yes
check "the log names the packaged program" grep -qF -- "--- Launch: ['$unpacked/usr/bin/velmo-viewer', 'picture.png']" "$log"
check "the picture is decoded (48x48)" \
  grep -qE "DEBUG velmo_viewer: TIMING: image decode took [0-9]+\.[0-9]{3}s \(48x48\)$" "$log"
check "the program still runs" kill -0 "$viewer_pid"
kill "$viewer_pid" 2>/dev/null || true
wait "$viewer_pid" 2>/dev/null || true
viewer_pid=""

step "The program from the package loads its media library for a video"
ffmpeg -loglevel error -f lavfi -i testsrc=size=64x48:rate=10 -t 1 -pix_fmt yuv420p "$pictures/clip.mp4"
(cd "$pictures" && exec env TMPDIR="$work/run-tmp" QT_QPA_PLATFORM=offscreen \
  "$unpacked/usr/bin/velmo-viewer" clip.mp4 >>"$work/viewer.out" 2>&1) &
viewer_pid=$!
video_log() { sed -n '/clip\.mp4/,$p' "$log"; }
for _ in $(seq 1 150); do  # up to 15 s
  video_log | grep -q "TIMING: viewer shown at " && break
  kill -0 "$viewer_pid" 2>/dev/null || break
  sleep 0.1
done
check "the video player is shown" grep -q "TIMING: viewer shown at " <(video_log)
check "the media library is loaded from the package" \
  grep -qF "MEDIA: loaded $unpacked/usr/$libdir/velmo-viewer/libvelmo-media.so" <(video_log)
check "the program still runs" kill -0 "$viewer_pid"
if [ "$failures" -ne 0 ]; then
  echo "--- log:"; cat "$log" 2>/dev/null || true
  echo "--- output:"; cat "$work/viewer.out"
fi

echo
echo "Totals: $failures failed"
[ "$failures" -eq 0 ]
