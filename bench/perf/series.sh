#!/usr/bin/env bash
# The client side by side with the floor (bench/perf/FloorForm.cpp: a bare Qt Widgets login form)
# and a Chromium kiosk showing the same exam page, measured by the perf harness's probe
# (VEXA_PERF_HARNESS, default ../shared/perf beside the repository): first paint, PSS and idle CPU,
# medians of ROUNDS rounds in which every case runs once (interleaved, so drift hits all alike):
#   floor     the floor form
#   chromium  the harness's cold Chromium kiosk on its exam page
#   first     the client's first screen painted (the splash), fresh data folder
#   login     the client's login screen shown, fresh data folder
#   list      a stored session: the exam list of the demo student
#   exam      a stored session and a cached attempt of a 200-question exam, opened from the list
# Each client screen is told by a pixel that only it shows (not the splash's purple).
# Usage: bench/perf/series.sh [ROUNDS] [CASE...]
# BUILD: a release build folder (default build/release; vexa_client, app, exam_server and perf_floor
# are built there). Raw lines and medians go to $OUT_DIR (default build/perf). Needs chromium, Xvfb,
# xdotool.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
rounds=${1:-3}
shift $(($# > 0 ? 1 : 0))
cases=("$@")
((${#cases[@]})) || cases=(floor chromium first login list exam)
harness=${VEXA_PERF_HARNESS:-$root/../shared/perf}
build=${BUILD:-build/release}
out=${OUT_DIR:-build/perf}
[ -x "$harness/run_series.sh" ] || { echo "[perf] no harness at $harness (set VEXA_PERF_HARNESS)" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then cmake --preset release -B "$build" >/dev/null; fi
cmake --build "$build" -j "${VEXA_PERF_JOBS:-4}" --target vexa_client app exam_server perf_floor >/dev/null
mkdir -p "$out"
out=$(realpath "$out")
client=$(realpath "$build/vexa_client")
floor=$(realpath "$build/perf/perf_floor")

work=$(mktemp -d /tmp/vexa-perf.XXXXXX)
cleanup() {
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  # VEXA_PERF_KEEP=1 keeps the server's data and the prepared folders, to look at a screen by hand.
  [ -n "${VEXA_PERF_KEEP:-}" ] && echo "[perf] kept $work" >&2 || rm -rf "$work"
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
# only the screen measured shows: the login screen's light background where the splash is purple,
# the list's class strip, the exam's countdown strip.
login_pixel=${VEXA_PERF_LOGIN_PIXEL:-10,10,f6f4fc}
list_pixel=${VEXA_PERF_LIST_PIXEL:-30,70,e3f2fd}
exam_pixel=${VEXA_PERF_EXAM_PIXEL:-30,104,e8e1fa}
# The harness's kiosk command (run_series.sh's chromium-cold), on its page.
chromium=(chromium --kiosk --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync)
raw=$out/series.txt
{
  echo "# series $(date -Is) rounds=$rounds cases=${cases[*]} $(git rev-parse --short HEAD 2>/dev/null)"
  echo "# $(uname -r) nproc=$(nproc) $(chromium --version 2>/dev/null)"
  echo "# loadavg before: $(cat /proc/loadavg)"
} | tee "$raw"
run() { # run CASE [NAME]
  local c=$1 name=${2:-$1} template="" cmd="start" pixel="" profile
  case $c in
    floor) PROBE_PIXEL=10,10,f6f4fc "$harness/startup_probe.sh" "$name" -- "$floor"; return ;;
    chromium)
      profile=$(mktemp -d /tmp/vexa-perf-chromium.XXXXXX)
      PROBE_PIXEL=400,10,5b2a86 "$harness/startup_probe.sh" "$name" -- "${chromium[@]}" --user-data-dir="$profile" \
        "file://$harness/exam_page.html"
      rm -rf "$profile"
      return ;;
    first) ;;
    login) pixel=$login_pixel ;;
    list) template=$work/session pixel=$list_pixel ;;
    exam) template=$work/attempt cmd="exam" pixel=$exam_pixel ;;
    *) echo "[perf] unknown case $c" >&2; exit 64 ;;
  esac
  # The last run of a case leaves its screenshot: what was measured.
  PROBE_SHOT=$out/shot-$c.png VEXA_PERF_TEMPLATE=$template PROBE_PIXEL=$pixel \
    "$harness/startup_probe.sh" "$name" -- "$root/bench/perf/client.sh" "$cmd"
}
# Discarded: one of each to fill the page cache.
for c in "${cases[@]}"; do { run "$c" "discard-$c" || true; } 2>&1 | sed 's/^/# /' | tee -a "$raw"; done
for ((r = 1; r <= rounds; r++)); do
  for c in "${cases[@]}"; do { run "$c" || true; } 2>&1 | tee -a "$raw"; done
done
echo "# loadavg after: $(cat /proc/loadavg)" | tee -a "$raw"
awk '
  /^#/ { next }
  {
    name = $1; n[name]++
    if (!(name in seen)) { seen[name] = 1; order[++k] = name }
    for (i = 2; i <= NF; i++) { split($i, kv, "="); v[name, kv[1], n[name]] = kv[2] }
  }
  function median(name, key,    a, m, j, x, i2) {
    m = 0
    for (j = 1; j <= n[name]; j++) { x = v[name, key, j]; if (x ~ /^[0-9.]+$/) a[++m] = x + 0 }
    if (!m) return "NA"
    for (j = 2; j <= m; j++) { x = a[j]; for (i2 = j - 1; i2 >= 1 && a[i2] > x; i2--) a[i2 + 1] = a[i2]; a[i2 + 1] = x }
    return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
  }
  END {
    for (i = 1; i <= k; i++) {
      name = order[i]
      printf "%s median first_paint_ms=%s rss_mb=%s pss_mb=%s idle_cpu_pct=%s n=%d\n", name,
        median(name, "first_paint_ms"), median(name, "rss_mb"), median(name, "pss_mb"),
        median(name, "idle_cpu_pct"), n[name]
    }
  }' "$raw" | tee -a "$raw"
echo "[perf] raw lines: $raw"
