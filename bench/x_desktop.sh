# shellcheck shell=sh disable=SC2154  # $root is set by the script that sources this
# Shared by bench/time_to_picture.sh and bench/startup.sh (sourced, not run):
# installs what a benchmark lacks, starts one virtual desktop that every
# measured program shares, and gives each run fresh home and temporary folders.
#
#   ensure_commands COMMAND=PACKAGE ...   apt-get install the packages of missing commands
#   start_desktop SCRATCH                 Xvfb 1920x1080x24 + openbox + a session bus, grey root;
#                                         exports DISPLAY and DBUS_SESSION_BUS_ADDRESS
#   stop_desktop                          ends what start_desktop started
#   fresh_env_dir DIR                     makes DIR/home, DIR/tmp, DIR/run (0700)
#   run_in_fresh_env DIR COMMAND...       runs COMMAND with HOME, TMPDIR and XDG_RUNTIME_DIR in DIR
#   build_probe SCRATCH                   compiles bench/launch_probe.c to SCRATCH/launch_probe
#   build_fixture_tool SCRATCH            compiles bench/picture_fixture.c to SCRATCH/picture_fixture

# Installs, with apt-get, the package of every COMMAND that is not on PATH
# (an absolute path instead of a command name checks that file).
ensure_commands() {
  missing=""
  for pair in "$@"; do
    command=${pair%%=*}
    package=${pair#*=}
    case "$command" in
      /*) [ -e "$command" ] && continue ;;
      *) command -v "$command" >/dev/null 2>&1 && continue ;;
    esac
    case " $missing " in *" $package "*) ;; *) missing="$missing $package" ;; esac
  done
  [ -z "$missing" ] && return 0
  echo "installing:$missing"
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  # Wait for another apt-get instead of failing on its lock.
  # shellcheck disable=SC2086
  $sudo apt-get -o DPkg::Lock::Timeout=600 install -y $missing >/dev/null ||
    { $sudo apt-get -o DPkg::Lock::Timeout=600 update >/dev/null &&
      $sudo apt-get -o DPkg::Lock::Timeout=600 install -y $missing >/dev/null; }
}

desktop_pids=""

start_desktop() {
  desk="$1/desktop"
  mkdir -p "$desk/home"
  # Xvfb picks a free display number itself and reports it on descriptor 3.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$desk/display" 2>"$desk/xvfb.log" &
  desktop_pids="$!"
  i=0
  while [ ! -s "$desk/display" ]; do
    i=$((i + 1))
    if [ $i -gt 200 ]; then
      echo "Xvfb did not start:" >&2
      cat "$desk/xvfb.log" >&2
      return 1
    fi
    sleep 0.05
  done
  DISPLAY=":$(head -n 1 "$desk/display")"
  export DISPLAY
  # openbox's default configuration plus one rule: every new window is
  # placed at the centre of the screen, also where a program asks for a place
  # of its own (qimgv does), so the screen's centre shows each viewer's
  # picture. HOME points into the scratch folder: no personal configuration.
  sed 's|^<applications>$|&\n<application class="*"><position force="yes"><x>center</x><y>center</y></position></application>|' \
    /etc/xdg/openbox/rc.xml >"$desk/rc.xml"
  HOME="$desk/home" openbox --config-file "$desk/rc.xml" >"$desk/openbox.log" 2>&1 &
  desktop_pids="$desktop_pids $!"
  # One session bus for every program, as on a desktop (eog is a
  # D-Bus-activated single-instance application).
  HOME="$desk/home" dbus-daemon --session --nofork --nopidfile --print-address=4 \
    4>"$desk/bus" >/dev/null 2>&1 &
  desktop_pids="$desktop_pids $!"
  i=0
  while [ ! -s "$desk/bus" ] || ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; do
    i=$((i + 1))
    if [ $i -gt 200 ]; then
      echo "openbox or the session bus did not start" >&2
      return 1
    fi
    sleep 0.05
  done
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$desk/bus")
  export DBUS_SESSION_BUS_ADDRESS
  xsetroot -solid grey
}

stop_desktop() {
  # The most recently started first: the bus, openbox, then Xvfb.
  for pid in $(echo "$desktop_pids" | tr ' ' '\n' | tac); do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  desktop_pids=""
}

fresh_env_dir() {
  rm -rf "$1"
  mkdir -p "$1/home" "$1/tmp"
  mkdir -m 700 "$1/run"
}

run_in_fresh_env() {
  dir="$1"
  shift
  fresh_env_dir "$dir"
  env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME \
    HOME="$dir/home" TMPDIR="$dir/tmp" XDG_RUNTIME_DIR="$dir/run" "$@"
}

build_probe() {
  cc -O2 -Wall -o "$1/launch_probe" "$root/bench/launch_probe.c" -lxcb
}

build_fixture_tool() {
  cc -O2 -Wall -o "$1/picture_fixture" "$root/bench/picture_fixture.c"
}

# The median and the minimum of the numbers on standard input: "MEDIAN MIN",
# or "- -" when there are none.
median_min() {
  sort -n | awk '{ v[NR] = $1 }
    END {
      if (NR == 0) { print "- -"; exit }
      m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.1f %.1f\n", m, v[1]
    }'
}
