#!/bin/sh
# Start-up cost of the fast path (one small picture on the command line), and
# what the multimedia, network and archive libraries add to a start-up, on a
# virtual desktop (Xvfb 1920x1080x24 with openbox and a session bus). Prints
# three tables:
#
#   1. ours: from process start to the log's "TIMING: viewer shown", the part
#      of it before main() (loading the program and its libraries), and from
#      process start to the picture visible at the screen's centre;
#   2. which shared libraries our process has mapped when the log says
#      "viewer shown" (multimedia, GStreamer, FFmpeg, sound, network, ZIP,
#      Qt plugins), read from /proc/PID/maps at that moment;
#   3. a small stand-in for the fast path (bench/startup_window.cpp: a
#      frameless window with a label) linked four ways: Qt Widgets only; also
#      Qt Network, libzip and libjpeg-turbo, as our program links; also Qt
#      Multimedia and Multimedia Widgets, unused, as a program that links its
#      video code would; and the last one creating a media player, audio
#      output and video widget before its window, as a start-up that did not
#      defer them would. For each: the libraries loaded, the dynamic
#      loader's relocations and time, the time of a run that returns at the
#      start of main() (loading and exit only), and from process start to
#      the window visible.
#
#   bench/startup.sh [--runs N] [--build DIR] [--list]
#
# Every figure is the median of N runs (default 7) after one warm-up, the
# variants taking turns; every run has fresh HOME, TMPDIR and
# XDG_RUNTIME_DIR folders and ours a port of its own for its single-instance
# channel. Ours is DIR/velmo-viewer (default build/), built first if out of
# date. --list also prints every shared object of table 2. Missing programs are installed with apt-get, which needs root.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
. "$root/bench/x_desktop.sh"

runs=7
build=build
list=0
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --list) list=1; shift ;;
    -h|--help) sed -n '2,/^set -eu/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done

ensure_commands Xvfb=xvfb openbox=openbox xprop=x11-utils xsetroot=x11-xserver-utils \
  dbus-daemon=dbus cjpeg=libjpeg-turbo-progs cc=gcc c++=g++ pkg-config=pkg-config \
  /usr/include/xcb/xcb.h=libxcb1-dev

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target velmo-viewer
ours_bin="$(cd "$build" && pwd)/velmo-viewer"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmo-bench.XXXXXX")
cleanup() {
  stop_desktop
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

build_probe "$scratch"
build_fixture_tool "$scratch"
probe="$scratch/launch_probe"
picture="$scratch/small_magenta_centre.jpg"
"$scratch/picture_fixture" 640 480 | cjpeg -quality 90 >"$picture"

# ---- The stand-in, linked four ways ---------------------------------------
echo "building the stand-in window four ways ..."
qt_media="Qt6Widgets Qt6Multimedia Qt6MultimediaWidgets"
cxx="c++ -std=c++20 -O2 -fPIC"
# shellcheck disable=SC2046,SC2086
$cxx $(pkg-config --cflags $qt_media) -c bench/startup_window.cpp -o "$scratch/window.o"
# shellcheck disable=SC2046,SC2086
$cxx $(pkg-config --cflags $qt_media) -DWITH_MEDIA -c bench/startup_window.cpp -o "$scratch/window_media.o"
# --no-as-needed keeps libraries the program never calls, as a program that
# uses them elsewhere has them.
# shellcheck disable=SC2046,SC2086
{
  c++ "$scratch/window.o" -o "$scratch/widgets" $(pkg-config --libs Qt6Widgets)
  c++ "$scratch/window.o" -o "$scratch/as_ours" -Wl,--no-as-needed \
    $(pkg-config --libs Qt6Widgets Qt6Network libzip libturbojpeg libjpeg)
  c++ "$scratch/window.o" -o "$scratch/with_media" -Wl,--no-as-needed \
    $(pkg-config --libs $qt_media Qt6Network libzip libturbojpeg libjpeg)
  c++ "$scratch/window_media.o" -o "$scratch/media_created" -Wl,--no-as-needed \
    $(pkg-config --libs $qt_media Qt6Network libzip libturbojpeg libjpeg)
}
variants="widgets as_ours with_media media_created"

start_desktop "$scratch"
port_base=$((20000 + $$ % 20000))
mkdir -p "$scratch/runs" "$scratch/ms"

# One measurement of KIND for NAME in round ROUND; appends the milliseconds
# to $scratch/ms/NAME.KIND unless it is the warm-up.
#   kinds: shown (ours: log line), visible (pixels), early (--exit-early)
measure() {
  name="$1" kind="$2" round="$3"
  dir="$scratch/runs/$name-$kind-$round"
  case "$name" in
    ours)
      port=$((port_base + 2 * round))
      [ "$kind" != visible ] || port=$((port + 1))
      set -- "$ours_bin" "$picture" ;;
    media_created) set -- "$scratch/$name" --media ;;
    *) set -- "$scratch/$name" ;;
  esac
  case "$kind" in
    shown) set -- "$probe" --maps "$dir.maps" --log "$dir/tmp/velmo_viewer.log" --text "TIMING: viewer shown" -- "$@" ;;
    visible) set -- "$probe" --maps "$dir.maps" -- "$@" ;;
    early) set -- "$probe" --exit -- "$@" --exit-early ;;
  esac
  # Our channel's port is set outside the timed part, so that no `env`
  # start is counted.
  ms=$(run_in_fresh_env "$dir" env VELMO_IPC_PORT="${port:-0}" "$@" 2>"$dir.out") || true
  if [ -z "$ms" ]; then
    echo "  $name $kind, run $round: failed: $(tr '\n' ' ' <"$dir.out" | cut -c1-300)" >&2
    return 0
  fi
  [ "$round" -eq 0 ] || echo "$ms" >>"$scratch/ms/$name.$kind"
  if [ "$name" = ours ] && [ "$kind" = shown ] && [ "$round" -gt 0 ]; then
    # Our own clock starts in main(): the rest of the time passed before it.
    in_main=$(sed -n 's/.*TIMING: viewer shown at \([0-9.]*\)s.*/\1/p' "$dir/tmp/velmo_viewer.log" | tail -n 1)
    if [ -n "$in_main" ]; then
      awk "BEGIN { printf \"%.1f\n\", $in_main * 1000 }" >>"$scratch/ms/ours.in_main"
      awk "BEGIN { printf \"%.1f\n\", $ms - $in_main * 1000 }" >>"$scratch/ms/ours.before_main"
    fi
  fi
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) CPUs; display $DISPLAY"
round=0
while [ "$round" -le "$runs" ]; do
  measure ours shown "$round"
  measure ours visible "$round"
  for name in $variants; do
    measure "$name" early "$round"
    measure "$name" visible "$round"
  done
  round=$((round + 1))
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

stat_of() {  # NAME KIND -> "MEDIAN MIN"
  if [ -f "$scratch/ms/$1.$2" ]; then median_min <"$scratch/ms/$1.$2"; else echo "- -"; fi
}
difference() {  # A B -> A - B with a sign, or "-"
  if [ "$1" = - ] || [ "$2" = - ]; then echo -; else awk "BEGIN { printf \"%+.1f\", $1 - $2 }"; fi
}

# ---- 1. Ours --------------------------------------------------------------
echo
echo "1. ours, one 640x480 JPEG on the command line ($runs runs after a warm-up; ms)"
echo
row() {  # LABEL KIND
  # shellcheck disable=SC2046
  set -- "$1" $(stat_of ours "$2")
  printf "%-52s %10s %8s\n" "$1" "$2" "$3"
}
printf "%-52s %10s %8s\n" "" "median" "min"
row "process start -> log 'TIMING: viewer shown'" shown
row "  of which main() -> 'viewer shown' (our own clock)" in_main
row "  of which before main() (loading, static init)" before_main
row "process start -> picture visible at screen centre" visible

# ---- 2. Libraries at "viewer shown" ---------------------------------------
maps="$scratch/runs/ours-shown-1.maps"
echo
echo "2. shared libraries mapped by ours at 'TIMING: viewer shown' (first timed run)"
echo
if [ -f "$maps" ]; then
  awk '$6 ~ /\.so/ { print $6 }' "$maps" | sort -u >"$scratch/libs"
  group() {  # LABEL PATTERN
    found=$(grep -E "$2" "$scratch/libs" | sed 's|.*/||' | tr '\n' ' ')
    count=$(grep -cE "$2" "$scratch/libs" || true)
    printf "%-28s %3s  %s\n" "$1" "$count" "${found:-none}"
  }
  printf "%-28s %3s  %s\n" "group" "n" "libraries"
  if [ "$list" -eq 1 ]; then
    group "all shared objects" '.'
  else
    printf "%-28s %3s  %s\n" "all shared objects" "$(wc -l <"$scratch/libs")" "(--list names them)"
  fi
  group "Qt 6 modules" '/libQt6[A-Za-z]*\.so'
  group "Qt plugins" '/qt6/plugins/'
  group "Qt Multimedia" '/libQt6Multimedia'
  group "multimedia backend plugin" '/plugins/multimedia/'
  group "GStreamer" '/libgst'
  group "FFmpeg" '/lib(avcodec|avformat|avutil|swscale|swresample)'
  group "sound (PulseAudio, ALSA)" '/lib(pulse|asound)'
  group "Qt Network" '/libQt6Network'
  group "libzip" '/libzip'
  echo
  echo "the program's own DT_NEEDED list: $(readelf -d "$ours_bin" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | tr '\n' ' ')"
else
  echo "(no maps: the first timed run failed)"
fi

# ---- 3. The stand-in, linked four ways --------------------------------------
echo
echo "3. stand-in window (bench/startup_window.cpp), linked four ways ($runs runs after a warm-up; ms)"
echo
median_of() {  # NAME KIND -> the median, or "-"
  stat_of "$1" "$2" | cut -d' ' -f1
}
base_early=$(median_of widgets early)
base_visible=$(median_of widgets visible)
printf "%-14s %5s %7s %8s %8s %11s %7s %12s %7s\n" variant "libs" "mapped" "relocs" "ld Mcyc" \
  "exit early" "+ms" "win visible" "+ms"
for name in $variants; do
  # The dynamic loader's own account of one start that returns at once.
  flag=""
  [ "$name" != media_created ] || flag="--media"
  LD_DEBUG=statistics "$scratch/$name" $flag --exit-early 2>"$scratch/$name.ldstats" || true
  relocs=$(sed -n 's/.* number of relocations: \([0-9]*\).*/\1/p' "$scratch/$name.ldstats" | head -n 1)
  cycles=$(sed -n 's/.*total startup time in dynamic loader: \([0-9]*\) cycles.*/\1/p' "$scratch/$name.ldstats" |
    head -n 1)
  mcyc=$(awk "BEGIN { printf \"%.1f\", ${cycles:-0} / 1e6 }")
  loaded=$(LD_TRACE_LOADED_OBJECTS=1 "$scratch/$name" | grep -c '=>' || true)
  mapped=-
  mapfile="$scratch/runs/$name-visible-1.maps"
  [ ! -f "$mapfile" ] || mapped=$(awk '$6 ~ /\.so/ { print $6 }' "$mapfile" | sort -u | wc -l)
  early=$(median_of "$name" early)
  visible=$(median_of "$name" visible)
  printf "%-14s %5s %7s %8s %8s %11s %7s %12s %7s\n" "$name" "$loaded" "$mapped" "${relocs:--}" "$mcyc" \
    "$early" "$(difference "$early" "$base_early")" "$visible" "$(difference "$visible" "$base_visible")"
done
cat <<'EOF'

  widgets        Qt Core, Gui, Widgets only (what the fast path calls)
  as_ours        + Qt Network, libzip and libjpeg-turbo: the libraries our
                 program links (its video code is a library loaded on demand)
  with_media     as_ours + Qt Multimedia and Multimedia Widgets, linked but
                 unused: a program that links its video code
  media_created  with_media, creating QMediaPlayer, QAudioOutput and QVideoWidget
                 before the window (loads the GStreamer backend)
  libs: libraries loaded before main() (ldd); mapped: shared objects mapped
  when the window is visible; relocs, ld Mcyc: LD_DEBUG=statistics of a run
  that returns at the start of main() (Mcyc: million time-stamp counter
  cycles); exit early: process start to exit of that run; win visible:
  process start to the window at the screen's centre; +ms: against widgets.
EOF
