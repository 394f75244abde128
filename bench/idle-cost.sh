#!/usr/bin/env bash
# What an idle Pinlet costs, measured on the running application as users run it, beside the floor.
#
#   bash bench/idle-cost.sh [--build DIR] [--app PATH] [--seconds N] [--rounds N] [--cpu N]
#                           [--settle N] [--after-panel N] [SMS ...]
#
# For each number of SMS in the last 24 hours (default: 30 300 3000) it generates a realistic
# Messages database of 100,000 messages (make_chat_db), keeps it open in a writer process as the
# Messages app does, and starts Pinlet on it under a virtual display (Xvfb with trayer as the tray)
# and a private D-Bus session with a notification server, all in a network namespace of its own so
# that port 9234 is ours. One browser-extension client stays connected (idle_ws_client.py). Two
# floors run once a second on the same file: floor_tick with the bare statement, and floor_tick
# --read-rows, which also reads what the reader must read of every row before it can drop it.
#
# It measures in --rounds (default 3) rounds. In each, Pinlet runs alone for --seconds (default
# 30); then it is held (SIGSTOP) while each floor runs alone for as long, and it goes on once they
# have quit. Run side by side, three programs that tick once a second on one processor keep the
# order of their ticks for the whole run, and each may find what another just read still in the
# cache: in one such run the floor with more work came out cheaper than the bare one at 30 and
# 3,000 SMS and 26 % dearer at 300. For each program it reads the CPU time of every thread from
# the kernel's nanosecond counters (/proc/PID/task/*/schedstat) and their context switches from
# /proc/PID/task/*/status, and it counts the lines Pinlet writes to standard error. The CPU
# figures are the median round's, with the range of the rounds' ratios: one tick's cost swings
# with what else the machine runs, and the median of rounds taken close together says more than
# one long mean. All of them run on processor --cpu (default: the last), so that none is measured
# on a quieter core than another. Context switches are shown as wake-ups (voluntary: a thread went
# to sleep and was woken) and preemptions (involuntary: the kernel took the processor from a
# running thread, as its RCU thread does during a long tick that opens and closes files, the
# floor's as much as ours). Then it opens the tray panel with a click, closes it, waits
# --after-panel seconds (default 60) and counts the threads again. A bare Qt tray application with
# a listening socket (bare_tray) gives the resident size to compare with.
#
# Build Release first, for measuring:
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build-release
# and pass --build build-release. --app measures another build of the application (an older one,
# say) with this build's tools. Needs Xvfb, trayer, xdotool, dbus-daemon, iproute2 and python3;
# run on a machine that is otherwise quiet, and repeat: the figures of one run are one sample.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build-release"
app=
seconds=30
rounds=3
cpu=$(($(nproc) - 1))
settle=15
afterPanel=60
sizes=()
while [ $# -gt 0 ]; do
  case "$1" in
  --build) build=$2; shift 2 ;;
  --app) app=$2; shift 2 ;;
  --seconds) seconds=$2; shift 2 ;;
  --rounds) rounds=$2; shift 2 ;;
  --cpu) cpu=$2; shift 2 ;;
  --settle) settle=$2; shift 2 ;;
  --after-panel) afterPanel=$2; shift 2 ;;
  -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d'; exit 0 ;;
  *) sizes+=("$1"); shift ;;
  esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(30 300 3000)
build=$(cd "$build" && pwd)

[ -n "$app" ] || app="$build/Pinlet/pinlet"
app=$(cd "$(dirname "$app")" && pwd)/$(basename "$app")
floorTick="$build/bench/floor_tick"
bareTray="$build/bench/bare_tray"
makeChatDb="$build/bench/make_chat_db"
writer="$build/tests/support/pinlet-test-chatdb-writer"
notifications="$build/tests/support/pinlet-test-notification-server"
for program in "$app" "$floorTick" "$bareTray" "$makeChatDb" "$writer" "$notifications"; do
  [ -x "$program" ] || { echo "missing $program: build the benchmarks and tests first" >&2; exit 1; }
done
for tool in Xvfb trayer xdotool dbus-daemon ip python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

# A network namespace of our own: port 9234 and the abstract sockets of X and D-Bus are ours alone.
if [ -z "${PINLET_IDLE_COST_NETNS:-}" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    exec unshare -n env PINLET_IDLE_COST_NETNS=1 bash "$0" --build "$build" --app "$app" --seconds "$seconds" --rounds "$rounds" --cpu "$cpu" \
      --settle "$settle" --after-panel "$afterPanel" "${sizes[@]}"
  fi
  exec unshare -rn env PINLET_IDLE_COST_NETNS=1 bash "$0" --build "$build" --app "$app" --seconds "$seconds" --rounds "$rounds" --cpu "$cpu" \
    --settle "$settle" --after-panel "$afterPanel" "${sizes[@]}"
fi
ip link set lo up

work=$(mktemp -d /tmp/pinlet-idle-cost.XXXXXX)
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a program in the background and remembers it for the cleanup; its pid is in $last.
launch() {
  "$@" &
  last=$!
  started+=("$last")
}

stopProcess() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# One line per thread: tid, nanoseconds on a CPU, voluntary and involuntary context switches.
snapshot() {
  local task
  for task in /proc/"$1"/task/*; do
    local tid=${task##*/} run switches
    read -r run _ _ <"$task/schedstat" 2>/dev/null || continue
    switches=$(awk '/^voluntary_ctxt_switches/ {v = $2} /^nonvoluntary_ctxt_switches/ {n = $2}
                    END {print v, n}' "$task/status" 2>/dev/null) || continue
    echo "$tid $run $switches"
  done
}

# CPU nanoseconds, voluntary and involuntary context switches between two snapshots, threads born
# meanwhile included.
difference() {
  awk 'NR == FNR {cpu[$1] = $2; vol[$1] = $3; inv[$1] = $4; next}
       {dc += $2 - cpu[$1]; dv += $3 - vol[$1]; di += $4 - inv[$1]}
       END {printf "%d %d %d\n", dc, dv, di}' "$1" "$2"
}

# CPU nanoseconds, voluntary and involuntary context switches of process $1 over --seconds, after
# $3 seconds (default none) of settling; $2 names the snapshot files.
measure() {
  sleep "${3:-0}"
  snapshot "$1" >"$work/$2-before"
  sleep "$seconds"
  snapshot "$1" >"$work/$2-after"
  difference "$work/$2-before" "$work/$2-after"
}

# Runs floor_tick with the arguments given, alone on processor --cpu, and measures it as Pinlet is
# measured, after it has settled.
measureFloor() {
  launch taskset -c "$cpu" "$floorTick" "$@"
  local pid=$last
  measure "$pid" floor 3
  stopProcess "$pid"
}

# Milliseconds a tick from the CPU nanoseconds of one round.
perTick() { awk -v c="$1" -v s="$seconds" 'BEGIN {print c / s / 1e6}'; }

quotient() { awk -v a="$1" -v b="$2" 'BEGIN {print a / b}'; }

# The median of the numbers given, one per argument.
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# The lowest and the highest of the numbers given, as "lo-hi".
range() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.2f-%.2f", lo, hi}'; }

status() { awk -v key="$2:" '$1 == key {print $2}' /proc/"$1"/status; }

megabytes() { awk -v kb="$1" 'BEGIN {printf "%.1f", kb / 1024}'; }

# --- the desktop: display, tray, session bus, notification service --------------------------
display=
for n in $(seq 90 189); do
  [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
  launch Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp 2>/dev/null
  for _ in $(seq 100); do
    [ -e /tmp/.X11-unix/X$n ] && break
    sleep 0.05
  done
  if [ -e /tmp/.X11-unix/X$n ] && kill -0 "$last" 2>/dev/null; then
    display=":$n"
    break
  fi
done
[ -n "$display" ] || { echo "no display could be started" >&2; exit 1; }
export DISPLAY=$display

busInfo=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nosyslog)
DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$busInfo")
export DBUS_SESSION_BUS_ADDRESS
started+=("$(sed -n 2p <<<"$busInfo")")
launch "$notifications"
launch trayer --edge top --align left --widthtype pixel --width 120 --heighttype pixel --height 28 \
  --SetDockType true --transparent false --expand false
sleep 2

export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset QT_LOGGING_RULES
export QT_QPA_PLATFORM=xcb

results=()
for sms in "${sizes[@]}"; do
  home=$work/home-$sms
  database=$home/Library/Messages/chat.db
  echo "== $sms SMS in the window: building the database" >&2
  "$makeChatDb" "$database" "$sms"
  # The writer stands in for the Messages app, which keeps the database open in WAL mode: its
  # standard input stays open (at its end it would quit), and one read of the schema makes it map
  # the WAL index, so that a sync does not rebuild the index as the only connection would.
  rm -f "$work/writer-in"
  mkfifo "$work/writer-in"
  exec {writerIn}<>"$work/writer-in"
  # Not through launch: a command sent to the background without a redirection of its own reads
  # /dev/null, whatever its caller's standard input is.
  "$writer" "$database" <"$work/writer-in" >"$work/writer-$sms.log" &
  writerPid=$!
  started+=("$writerPid")
  printf 'SELECT count(*) FROM sqlite_master;\0' >&"$writerIn"
  for _ in $(seq 100); do
    grep -q '^ok$' "$work/writer-$sms.log" && break
    sleep 0.1
  done
  grep -q '^ok$' "$work/writer-$sms.log" || { echo "the writer did not open the database" >&2; exit 1; }

  echo "== starting Pinlet" >&2
  (
    export HOME=$home XDG_CONFIG_HOME=$home/.config
    exec taskset -c "$cpu" "$app" 2>"$work/stderr-$sms.log"
  ) &
  appPid=$!
  started+=("$appPid")
  launch python3 "$here/idle_ws_client.py" 9234 >"$work/client-$sms.log"
  clientPid=$last
  sleep "$settle"
  grep -q connected "$work/client-$sms.log" || { echo "the extension client did not connect" >&2; exit 1; }
  residentAfterStart=$(status "$appPid" VmRSS)
  anonymousAfterStart=$(status "$appPid" RssAnon)

  echo "== measuring $rounds rounds of $seconds s" >&2
  linesBefore=$(wc -l <"$work/stderr-$sms.log")
  appTicks=() floorTicks=() ratios=() readsTicks=() readsRatios=()
  appWakeups=0 appPreemptions=0 floorWakeups=0 floorPreemptions=0
  for _ in $(seq "$rounds"); do
    read -r appCpu appVoluntary appInvoluntary < <(measure "$appPid" app)
    kill -STOP "$appPid"
    read -r floorCpu floorVoluntary floorInvoluntary < <(measureFloor "$database")
    read -r readsCpu _ _ < <(measureFloor --read-rows "$database")
    kill -CONT "$appPid"
    sleep 3
    appTicks+=("$(perTick "$appCpu")")
    floorTicks+=("$(perTick "$floorCpu")")
    readsTicks+=("$(perTick "$readsCpu")")
    ratios+=("$(quotient "$appCpu" "$floorCpu")")
    readsRatios+=("$(quotient "$appCpu" "$readsCpu")")
    appWakeups=$((appWakeups + appVoluntary)) appPreemptions=$((appPreemptions + appInvoluntary))
    floorWakeups=$((floorWakeups + floorVoluntary)) floorPreemptions=$((floorPreemptions + floorInvoluntary))
  done
  linesAfter=$(wc -l <"$work/stderr-$sms.log")
  measured=$((seconds * rounds))
  ratioRange=$(range "${ratios[@]}")
  readsRatioRange=$(range "${readsRatios[@]}")

  threadsBefore=$(status "$appPid" Threads)
  echo "== opening and closing the panel" >&2
  xdotool mousemove 14 14 click 1
  panelSeen=no
  for _ in $(seq 50); do
    if xdotool search --onlyvisible --name '^Pinlet$' >/dev/null 2>&1; then
      panelSeen=yes
      break
    fi
    sleep 0.1
  done
  sleep 2
  threadsOpen=$(status "$appPid" Threads)
  xdotool key Escape
  sleep 0.5
  xdotool mousemove 640 600 click 1
  sleep "$afterPanel"
  threadsAfter=$(status "$appPid" Threads)
  residentAfterPanel=$(status "$appPid" VmRSS)

  stopProcess "$clientPid"
  stopProcess "$appPid"
  stopProcess "$writerPid"
  exec {writerIn}>&-

  results+=("$(awk -v sms="$sms" -v s="$measured" -v at="$(median "${appTicks[@]}")" \
    -v ft="$(median "${floorTicks[@]}")" -v ratio="$(median "${ratios[@]}")" -v range="$ratioRange" \
    -v rt="$(median "${readsTicks[@]}")" -v rratio="$(median "${readsRatios[@]}")" -v rrange="$readsRatioRange" \
    -v aw="$appWakeups" -v ap="$appPreemptions" -v fw="$floorWakeups" -v fp="$floorPreemptions" \
    -v lines=$((linesAfter - linesBefore)) -v rss="$(megabytes "$residentAfterStart")" \
    -v anon="$(megabytes "$anonymousAfterStart")" -v tb="$threadsBefore" -v to="$threadsOpen" \
    -v ta="$threadsAfter" -v seen="$panelSeen" -v rp="$(megabytes "$residentAfterPanel")" 'BEGIN {
      printf "%6d  %8.3f  %8.3f  %5.3f (%s)  %8.3f  %5.3f (%s)  %5.2f + %4.2f  %5.2f + %4.2f  %6.1f  %6.1f (%4.1f)  %3d / %3d / %3d (panel %s)  %6.1f\n",
        sms, at, ft, ratio, range, rt, rratio, rrange, aw / s, ap / s, fw / s, fp / s, lines * 60 / s, rss,
        anon, tb, to, ta, seen, rp}')")
done

echo "== the bare Qt tray application" >&2
launch "$bareTray" 9235
bareTrayPid=$last
sleep "$settle"
bareResident=$(status "$bareTrayPid" VmRSS)
bareAnonymous=$(status "$bareTrayPid" RssAnon)
stopProcess "$bareTrayPid"

echo
echo "$rounds rounds of $seconds s idle, one extension client connected; CPU from per-thread schedstat, median round."
echo "Floors: the bare statement, and the statement with the reads every row needs. Switches per second: wake-ups + preemptions."
echo "   SMS  app ms/tick  floor  ratio (rounds)    reads floor  ratio (rounds)    app switches  floor switches  stderr/min  RSS MB (anon)  threads before / panel open / ${afterPanel}s after  RSS after"
for line in "${results[@]}"; do
  echo "$line"
done
echo
echo "Bare Qt tray app with a listening socket: resident $(megabytes "$bareResident") MB (anonymous $(megabytes "$bareAnonymous") MB)"
