#!/usr/bin/env bash
# What a school's IT staff do with the Debian package, checked on this machine: `apt install
# ./vexa-client_*.deb`, a preset address in /etc/vexa-client/server-address, a student starting the
# program (on Xvfb, with the source and build tree hidden from it), the login screen showing the
# preset (read back from a screenshot with tesseract), the proctor's exit chord, `apt remove`, and
# the student's data and the preset file still there afterwards.
# Usage: scripts/deb-check.sh <package.deb>   (as root: it installs and removes a package)
set -euo pipefail
deb=$(realpath "$1")
repo=$(realpath "$(dirname "$0")/..")
[ "$(id -u)" -eq 0 ] || {
  echo "[deb-check] must run as root: it installs and removes vexa-client" >&2
  exit 1
}
say() { echo "[deb-check] $*"; }
fail() {
  echo "[deb-check] FAILED: $*" >&2
  [ -f "${work:-}/client.log" ] && sed 's/^/[client] /' "$work/client.log" >&2
  exit 1
}
# Polls `$@` every half second for up to `limit` seconds.
wait_for() {
  local limit=$1
  shift
  local until=$((SECONDS + limit))
  while ! "$@"; do
    [ $SECONDS -lt $until ] || return 1
    sleep 0.5
  done
}

work=$(mktemp -d /tmp/vexa-deb-check.XXXXXX)
shots=$repo/build/deb/screenshots
mkdir -p "$shots"
preset=/etc/vexa-client/server-address
address=127.0.0.1:8765
xvfb_pid="" client_pid="" preset_backup=""
cleanup() {
  set +e
  [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  if dpkg-query -W -f='${Status}' vexa-client 2>/dev/null | grep -q "install ok installed"; then
    apt-get remove -y -qq -o DPkg::Lock::Timeout=300 vexa-client >/dev/null 2>&1
  fi
  rm -f "$preset"
  [ -n "$preset_backup" ] && mv "$preset_backup" "$preset"
  rmdir --ignore-fail-on-non-empty /etc/vexa-client 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# No maintainer script may reach into the users' homes: the package has none.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'preinst|postinst|prerm|postrm' || true)
[ -z "$scripts" ] || fail "the package has maintainer scripts: $scripts"

cp "$deb" "$work/"
say "apt install ./$(basename "$deb")"
(cd "$work" && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 \
  "./$(basename "$deb")" >"$work/apt.log" 2>&1) || fail "apt install: $(cat "$work/apt.log")"
for f in /usr/bin/vexa-client /usr/lib/vexa-client/vexa_client \
  /usr/lib/vexa-client/data/app.so /usr/share/applications/vexa-client.desktop \
  /usr/share/icons/hicolor/256x256/apps/vexa-client.png; do
  [ -e "$f" ] || fail "$f is not installed"
done
missing=$(ldd /usr/lib/vexa-client/vexa_client /usr/lib/vexa-client/data/app.so |
  grep "not found" || true)
[ -z "$missing" ] || fail "libraries not found: $missing"
# Test stand-ins are not in a release build: no environment variable swaps the camera for files.
if grep -q VEXA_FAKE_CAMERA_DIR /usr/lib/vexa-client/vexa_client /usr/lib/vexa-client/data/app.so; then
  fail "the installed program still reads VEXA_FAKE_CAMERA_DIR"
fi

# The school's preset, as IT staff write it (a file the machine had is put back at the end).
mkdir -p /etc/vexa-client
if [ -e "$preset" ]; then
  preset_backup=$work/server-address.before
  cp -p "$preset" "$preset_backup"
fi
printf '# alamat server ujian sekolah\n%s\n' "$address" >"$preset"

Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 30 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
display=:$(cat "$work/display")

# A student's session: a home of its own, no path into the repository (its folder is covered by
# an empty one in the program's own mount namespace). A chroot whose root is no mount point (a fresh
# root laid out by debootstrap) cannot make its mounts private: there the program runs without the
# cover, and the check says so.
mkdir -p "$work/home"
hide=(unshare --mount --propagation private sh -c 'mount -t tmpfs none "$1" && exec vexa-client' sh "$repo")
if ! unshare --mount --propagation private true 2>/dev/null; then
  echo "[deb-check] mounts cannot be made private here (a chroot?): the repository is not covered"
  hide=(vexa-client)
fi
env -i HOME="$work/home" USER=student PATH=/usr/bin:/bin DISPLAY="$display" LANG=C.UTF-8 \
  "${hide[@]}" >"$work/client.log" 2>&1 &
client_pid=$!
wait_for 120 grep -q "\[VexaClientApp\] screen: loginScreen" "$work/client.log" || fail "no login screen"

read_screen() {
  import -display "$display" -window root "$work/login.png" 2>/dev/null || return 1
  convert "$work/login.png" -resize 200% "$work/login-2x.png"
  tesseract "$work/login-2x.png" stdout 2>/dev/null | tr -d ' \t\n' >"$work/login.txt"
  grep -qF "$address" "$work/login.txt"
}
wait_for 120 read_screen || fail "the login screen does not show $address; it reads: $(cat "$work/login.txt")"
cp "$work/login.png" "$shots/deb_login_preset.png"
say "the login screen shows the preset $address ($shots/deb_login_preset.png)"

# The proctor's exit chord ends the program by itself.
DISPLAY=$display xdotool keydown ctrl key --delay 80 q x keyup ctrl
# Ended: gone, or a zombie waiting for this script.
ended() {
  local state
  state=$(ps -o stat= -p "$client_pid" 2>/dev/null) || return 0
  [[ $state == Z* ]]
}
wait_for 60 ended || fail "the exit chord did not end the program"
status=0
wait "$client_pid" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
client_pid=""

data=$work/home/.local/share/vexa_client/vexa_client
[ -f "$data/vexa_client.db" ] || fail "no database in $data"
say "apt remove vexa-client"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq -o DPkg::Lock::Timeout=300 vexa-client >"$work/apt.log" 2>&1 ||
  fail "apt remove: $(cat "$work/apt.log")"
[ ! -e /usr/bin/vexa-client ] || fail "the program is still installed"
[ -f "$data/vexa_client.db" ] || fail "apt remove took the student's data"
[ -f "$preset" ] || fail "apt remove took the school's preset"
say "passed: installed, started at the preset, ended on the exit chord, removed; data and preset kept"
