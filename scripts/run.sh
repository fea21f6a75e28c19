#!/usr/bin/env bash
# Sets up and runs the main job: builds, starts the reference exam server with its demo school on
# 127.0.0.1, then the client. Without a display, a virtual one (Xvfb) is started.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh run
source scripts/build-as-user.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target vexa_client app exam_server

build=build/dev
work=$(mktemp -d)
cleanup() {
  [ -n "${client_pid:-}" ] && kill "$client_pid" 2>/dev/null || true
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

port="${VEXA_SERVER_PORT:-8000}"
"$build/exam_server" --host 127.0.0.1 --port "$port" --admin-port 0 \
  --db "$work/exam_server.db" --port-file "$work/ports" &
server_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/ports" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "[run] the exam server did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/ports" ] || { echo "[run] the exam server did not start in time" >&2; exit 1; }
read -r port admin_port < "$work/ports"
echo "[run] exam server: http://127.0.0.1:$port/api/vexa (admin on 127.0.0.1:$admin_port)"
echo "[run] demo logins: tools/exam_server/README.md"

if [ -z "${DISPLAY:-}" ]; then
  display=":${VEXA_XVFB_DISPLAY:-99}"
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp &
  xvfb_pid=$!
  export DISPLAY="$display"
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  echo "[run] no display found: started a virtual one (Xvfb) on $DISPLAY"
fi

echo "[run] on the login screen, enter the server address 127.0.0.1:$port"
"$build/vexa_client" "$@" &
client_pid=$!
echo "[run] client started (pid $client_pid); close its window or press Ctrl+C to stop"
set +e
wait "$client_pid"
status=$?
client_pid=""
exit "$status"
