#!/usr/bin/env bash
# The client side by side with a Chromium kiosk showing the same exam page, measured by the perf
# harness (VEXA_PERF_HARNESS, default ../shared/perf beside the repository): first paint, PSS and
# idle CPU, medians of ROUNDS interleaved rounds, one harness series per screen of the client:
#   first   the first screen painted (the splash), fresh data folder
#   login   the login screen shown, fresh data folder
#   list    a stored session: the exam list of the demo student
#   exam    a stored session and a cached attempt of a 200-question exam, opened from the list
# Usage: bench/perf/series.sh [ROUNDS] [CASE...]
# BUILD: a release build folder (default build/release; vexa_client, app and exam_server are built
# there). Raw lines and medians go to $OUT_DIR (default build/perf). Needs chromium, Xvfb, xdotool.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
rounds=${1:-5}
shift $(($# > 0 ? 1 : 0))
cases=("$@")
((${#cases[@]})) || cases=(first login list exam)
harness=${VEXA_PERF_HARNESS:-$root/../shared/perf}
build=${BUILD:-build/release}
out=${OUT_DIR:-build/perf}
[ -x "$harness/run_series.sh" ] || { echo "[perf] no harness at $harness (set VEXA_PERF_HARNESS)" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then cmake --preset release -B "$build" >/dev/null; fi
cmake --build "$build" -j "$(nproc)" --target vexa_client app exam_server >/dev/null
mkdir -p "$out"
out=$(realpath "$out")
client=$(realpath "$build/vexa_client")

work=$(mktemp -d /tmp/vexa-perf.XXXXXX)
cleanup() {
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The demo school with its first exam grown to 200 questions (the five demo questions over again).
python3 - "$root/tools/exam_server/demo_school.json" "$work/school.json" <<'PY'
import copy, json, sys
school = json.load(open(sys.argv[1]))
exam = school["exams"][0]
base = exam["questions"]
exam["questions"] = []
for i in range(200):
    q = copy.deepcopy(base[i % len(base)])
    q["id"] = 100000 + i
    q["question_text"] = f"{i + 1}. {q['question_text']}"
    exam["questions"].append(q)
json.dump(school, open(sys.argv[2], "w"))
PY
"$build/exam_server" --host 127.0.0.1 --port 0 --admin-port 0 --db "$work/server.db" \
  --demo "$work/school.json" --port-file "$work/ports" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do [ -s "$work/ports" ] && break; sleep 0.1; done
read -r port _ <"$work/ports"
echo "[perf] exam server on 127.0.0.1:$port"

# Stored sessions, made once the way a student makes them: keys on the login screen, on a private
# display without a window manager (as the harness runs).
display=:$((200 + RANDOM % 500))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
prepare() { # prepare FOLDER OPEN_EXAM
  local data=$1 open_exam=$2 pid win
  mkdir -p "$data"
  XDG_DATA_HOME=$data XDG_CONFIG_HOME=$data/config DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
    "$client" >"$data.log" 2>&1 &
  pid=$!
  wait_line() {
    for _ in $(seq 1 600); do grep -q "$1" "$data.log" && return 0; sleep 0.1; done
    echo "[perf] preparing: no \"$1\" from the client; its output:" >&2
    cat "$data.log" >&2
    return 1
  }
  wait_line 'screen: loginScreen'
  win=$(xdotool search --onlyvisible --pid "$pid" | head -1)
  xdotool windowfocus --sync "$win"
  xdotool key --delay 40 ctrl+a BackSpace
  xdotool type --delay 30 "127.0.0.1:$port"
  xdotool key --delay 40 Tab Tab
  xdotool type --delay 30 andi
  xdotool key Tab
  xdotool type --delay 30 andi123
  xdotool key Return
  wait_line 'exams shown: [1-9]'
  if [ "$open_exam" = yes ]; then
    # shellcheck disable=SC2086 # a list of key names
    xdotool key --delay 30 $VEXA_PERF_KEYS
    wait_line 'screen: examScreen'
    sleep 1
  fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
# From the list: refresh, logout, then the first exam's button.
export VEXA_PERF_KEYS=${VEXA_PERF_KEYS:-Tab Tab Tab Return}
prepare "$work/session" no
prepare "$work/attempt" yes
kill "$xvfb_pid"
unset DISPLAY xvfb_pid

export VEXA_PERF_CLIENT=$client
# Pixels (window-relative, on the 1280x720 window the client gets without a window manager) that
# only the screen measured shows: the "Masuk" button, the list's top bar, the exam's countdown bar.
login_pixel=${VEXA_PERF_LOGIN_PIXEL:-490,554,6c3ce9}
list_pixel=${VEXA_PERF_LIST_PIXEL:-400,10,6c3ce9}
exam_pixel=${VEXA_PERF_EXAM_PIXEL:-400,94,6c3ce9}
for c in "${cases[@]}"; do
  case $c in
    first) template="" cmd="start" pixel="" ;;
    login) template="" cmd="start" pixel=$login_pixel ;;
    list) template=$work/session cmd="start" pixel=$list_pixel ;;
    exam) template=$work/attempt cmd="exam" pixel=$exam_pixel ;;
    *) echo "[perf] unknown case $c" >&2; exit 64 ;;
  esac
  echo "[perf] series: $c"
  # The last run of a series is the client's: its screenshot shows what was measured.
  PROBE_SHOT=$out/shot-$c.png VEXA_PERF_TEMPLATE=$template CLIENT_CMD="$root/bench/perf/client.sh $cmd" CLIENT_PIXEL=$pixel \
    OUT="$out/series-$c.txt" "$harness/run_series.sh" "$rounds" chromium-cold chromium-warm client
done
grep -h median "$out"/series-*.txt
