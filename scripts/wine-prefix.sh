#!/usr/bin/env bash
# The Wine prefix the Windows tests run in, and one wineserver that outlives each test program.
# Usage: scripts/wine-prefix.sh make|up|down
#   make  makes the prefix when it has none, once even when several tests start together, and
#         returns when every program of its first start has ended
#   up    make, then a wineserver that stays until "down", then one program run under it
#   down  stops that wineserver and waits until it has gone
#   VEXA_WINEPREFIX   the prefix (default: build/wineprefix in the source tree)
#
# Why a server of our own: a wineserver started by a program ends a moment after the last program
# of the prefix ends. A program started in that moment finds the server going away and Wine's
# loader fails (exit code 53, nothing written), which a run of many short test programs on a busy
# machine hits sooner or later. With one server held for the whole run there is no such moment.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${VEXA_WINEPREFIX:-$root/build/wineprefix}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
say() { echo "[wine-prefix] $*" >&2; }

make_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      say "creating the Wine prefix $WINEPREFIX"
      timeout 300 wineboot -i >/dev/null 2>&1 || say "wineboot -i ended with code $?"
      # wineboot returns before the programs it started (services, explorer) have ended.
      timeout 120 wineserver -w || say "the first start's programs did not end in 120 s"
      [ -f "$WINEPREFIX/system.reg" ] || {
        say "error: no prefix was made in $WINEPREFIX"
        exit 1
      }
    fi
  ) 9>"$WINEPREFIX.lock"
}

case "${1:-}" in
  make) make_prefix ;;
  up)
    t0=$(date +%s)
    # A server left from an earlier run may be one that ends on its own; start from none.
    wineserver -k >/dev/null 2>&1 || true
    timeout 60 wineserver -w || true
    make_prefix
    # -p: persistent until killed. It returns once the server holds the prefix's lock and socket.
    wineserver -p
    out=$(timeout 120 wine cmd /c echo ready 2>/dev/null | tr -d '\r') || true
    [ "$out" = ready ] || {
      say "error: a program under the held wineserver did not start (said '$out')"
      exit 1
    }
    say "prefix $WINEPREFIX ready, wineserver held ($(($(date +%s) - t0))s)"
    ;;
  down)
    wineserver -k >/dev/null 2>&1 || true
    timeout 60 wineserver -w || true
    say "wineserver of $WINEPREFIX stopped"
    ;;
  *)
    echo "usage: $0 make|up|down" >&2
    exit 2
    ;;
esac
