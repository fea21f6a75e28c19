#!/usr/bin/env bash
# One start of the client for the perf harness (run as its command): a fresh data folder, copied
# from a prepared one when VEXA_PERF_TEMPLATE is set, then the client.
#   client.sh start   the program as it is started (the probe waits for a screen's pixel)
#   client.sh exam    from the stored session's exam list, the keys that open the first exam
# VEXA_PERF_CLIENT: the program; VEXA_PERF_KEYS: the keys (xdotool names) that open the exam.
set -euo pipefail
mode=${1:-start}
data=$(mktemp -d /tmp/vexa-perf-data.XXXXXX)
[ -n "${VEXA_PERF_TEMPLATE:-}" ] && cp -a "$VEXA_PERF_TEMPLATE/." "$data/"
export XDG_DATA_HOME=$data XDG_CONFIG_HOME=$data/config
# No keyring: the secrets live in the data folder, so a copied folder is a stored session.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent

if [ "$mode" = start ]; then
  exec "$VEXA_PERF_CLIENT"
fi

log=$data/client.log
# The keys come from a process of their own that is gone before the probe takes the memory, and the
# client replaces this shell: what is measured is the client alone (a waiting shell added 3-4 MB).
client_pid=$$
(
  (
    for _ in $(seq 1 600); do
      grep -q '\[ExamListScreen\] exams shown: [1-9]' "$log" 2>/dev/null && break
      sleep 0.05
    done
    win=$(xdotool search --onlyvisible --pid "$client_pid" | head -1)
    xdotool windowfocus --sync "$win"
    # shellcheck disable=SC2086 # a list of key names
    xdotool key --delay 30 ${VEXA_PERF_KEYS:-Tab Tab Tab Return}
  ) &
)
exec "$VEXA_PERF_CLIENT" >"$log" 2>&1
