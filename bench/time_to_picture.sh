#!/bin/sh
# Time to picture: from process start until a 24-megapixel JPEG named on the
# command line is visible on the screen, for our viewer and for feh, nsxiv,
# qimgv and eog, on one virtual desktop (Xvfb 1920x1080x24 with openbox and a
# session bus) that all of them share. Prints the median and the fastest run
# of each, and our time as a ratio of each and of the fastest other viewer
# (goal: at most 0.5).
#
#   bench/time_to_picture.sh [FIXTURE_FOLDER] [--runs N] [--build DIR]
#                            [--viewers "ours feh ..."] [--screenshots DIR]
#
# "Visible" is seen from outside: bench/launch_probe.c starts the viewer and
# reads five pixels around the screen's centre from the root window every
# millisecond until all show the picture's central magenta block. Each
# viewer gets one warm-up run, then N timed runs (default 5), the viewers
# taking turns. Every run has fresh HOME, TMPDIR and XDG_RUNTIME_DIR folders
# (no settings carry over) and ours a port of its own for the single-instance
# channel (no run hands its file to another). After each measurement the
# viewer's process group is ended and the probe waits until the picture is
# gone from the screen.
#
# Ours is DIR/velmo-viewer (default build/), built first if out of date.
# Without a fixture folder the picture is written to a temporary folder and
# removed afterwards; with one it is written there once and reused.
# --screenshots DIR keeps a screenshot of every viewer's warm-up run.
# Missing programs are installed with apt-get, which needs root.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
. "$root/bench/x_desktop.sh"

runs=5
build=build
viewers="ours feh nsxiv qimgv eog"
shots=""
fixtures=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --viewers) viewers="$2"; shift 2 ;;
    --screenshots) shots="$2"; shift 2 ;;
    -h|--help) sed -n '2,/^set -eu/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) fixtures="$1"; shift ;;
  esac
done

ensure_commands feh=feh nsxiv=nsxiv qimgv=qimgv eog=eog Xvfb=xvfb openbox=openbox \
  xprop=x11-utils xsetroot=x11-xserver-utils import=imagemagick dbus-daemon=dbus \
  cjpeg=libjpeg-turbo-progs cc=gcc /usr/include/xcb/xcb.h=libxcb1-dev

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

[ -n "$fixtures" ] || fixtures="$scratch/fixtures"
mkdir -p "$fixtures"
picture="$(cd "$fixtures" && pwd)/photo_24mp_magenta_centre.jpg"
if [ ! -f "$picture" ]; then
  echo "writing $picture ..."
  "$scratch/picture_fixture" 6000 4000 | cjpeg -quality 90 >"$picture.part"
  mv "$picture.part" "$picture"
fi
if [ -n "$shots" ]; then
  mkdir -p "$shots"
  shots=$(cd "$shots" && pwd)
fi

start_desktop "$scratch"

# Ports for our single-instance channel, a new one in every round.
port_base=$((20000 + $$ % 20000))

# Runs one measurement: prints the milliseconds, or nothing when it failed
# (the probe's messages and the viewer's output stay in DIR.out).
measure() {
  name="$1" dir="$2" port="$3" after="$4"
  case "$name" in
    ours) set -- "$ours_bin" "$picture" ;;
    feh) set -- feh --scale-down --auto-zoom "$picture" ;;
    nsxiv) set -- nsxiv "$picture" ;;
    qimgv) set -- qimgv "$picture" ;;
    eog) set -- eog "$picture" ;;
    *) echo "unknown viewer $name" >&2; return 1 ;;
  esac
  if [ -n "$after" ]; then
    set -- "$probe" --after "$after" -- "$@"
  else
    set -- "$probe" -- "$@"
  fi
  # Our channel's port is set outside the timed part (an `env` in the timed
  # command would add a program start that the other viewers do not have).
  run_in_fresh_env "$dir" env VELMO_IPC_PORT="$port" "$@" 2>"$dir.out" || true
}

version_of() {
  case "$1" in
    ours)
      # The commit of the source the binary was built from, when it is a
      # git work tree ("-dirty": with changes not committed).
      source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null)
      git -C "${source:-.}" describe --always --dirty 2>/dev/null || echo "not in git" ;;
    *) dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo "?" ;;
  esac
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) CPUs"
echo "picture: $picture ($(du -k "$picture" | cut -f1) KiB), display $DISPLAY"
echo "command lines: velmo-viewer FILE; feh --scale-down --auto-zoom FILE; nsxiv FILE; qimgv FILE; eog FILE"
mkdir -p "$scratch/runs"
round=0
while [ $round -le "$runs" ]; do
  for name in $viewers; do
    dir="$scratch/runs/$name-$round"
    after=""
    if [ $round -eq 0 ] && [ -n "$shots" ]; then
      after="sleep 1; import -window root '$shots/$name.png'"
    fi
    ms=$(measure "$name" "$dir" $((port_base + round)) "$after")
    if [ -z "$ms" ]; then
      echo "  $name, run $round: failed: $(tr '\n' ' ' <"$dir.out" | cut -c1-300)" >&2
    elif [ $round -gt 0 ]; then
      echo "$ms" >>"$scratch/$name.ms"
      [ "$name" != ours ] || last_ours_dir="$dir"
    fi
  done
  if [ $round -eq 0 ]; then
    echo "warm-up done; $runs timed runs per viewer ..."
  fi
  round=$((round + 1))
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# ---- Table --------------------------------------------------------------
# One line per viewer: name, median, min, runs.
for name in $viewers; do
  if [ -s "$scratch/$name.ms" ]; then
    echo "$name $(median_min <"$scratch/$name.ms") $(wc -l <"$scratch/$name.ms")"
  else
    echo "$name - - 0"
  fi
done >"$scratch/summary"
ours_median=$(awk '$1 == "ours" { print $2 }' "$scratch/summary")
# The fastest other viewer by median: "name median", or nothing.
fastest=$(awk '$1 != "ours" && $2 != "-" { print $2, $1 }' "$scratch/summary" | sort -n | head -n 1)

echo
echo "time from process start to the picture at the screen's centre, ms"
echo "(median and fastest of the timed runs after one warm-up; ratio: ours / viewer, medians)"
echo
printf "%-7s %-26s %5s %10s %8s %12s\n" viewer version runs "median ms" "min ms" "ours/viewer"
while read -r name median min count; do
  ratio="-"
  if [ "$median" != "-" ] && [ -n "$ours_median" ] && [ "$ours_median" != "-" ]; then
    ratio=$(awk "BEGIN { printf \"%.2f\", $ours_median / $median }")
  fi
  printf "%-7s %-26s %5s %10s %8s %12s\n" "$name" "$(version_of "$name")" "$count" "$median" "$min" "$ratio"
done <"$scratch/summary"
echo
if [ -n "$fastest" ] && [ -n "$ours_median" ] && [ "$ours_median" != "-" ]; then
  fastest_median=${fastest% *}
  fastest_name=${fastest#* }
  ratio=$(awk "BEGIN { printf \"%.2f\", $ours_median / $fastest_median }")
  verdict=$(awk "BEGIN { print ($ours_median <= 0.5 * $fastest_median) ? \"met\" : \"not met\" }")
  echo "fastest other viewer: $fastest_name ($fastest_median ms); ours / fastest = $ratio;" \
    "goal <= 0.50: $verdict"
fi
echo "ours: $ours_bin ($(date -r "$ours_bin" '+built %Y-%m-%d %H:%M'))"
echo
echo "every timed run, in order (ms):"
for name in $viewers; do
  printf "  %-7s %s\n" "$name" "$( [ -f "$scratch/$name.ms" ] && tr '\n' ' ' <"$scratch/$name.ms")"
done

# ---- Our own account of one run -------------------------------------------
if [ -n "${last_ours_dir:-}" ] && [ -f "$last_ours_dir/tmp/velmo_viewer.log" ]; then
  echo
  echo "our log's TIMING lines of the last timed run (seconds since main()):"
  grep 'TIMING' "$last_ours_dir/tmp/velmo_viewer.log" | sed 's/^/  /'
fi
[ -z "$shots" ] || echo "screenshots of the warm-up runs: $shots"
