# Sourced by run.sh and test.sh after the packages are installed. Under "sudo bash scripts/..."
# the rest runs as the user who called sudo, so build/ stays theirs; plain root stays root.
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ] && [ -z "${VEXA_AS_USER:-}" ]; then
  echo "[setup] packages installed as root; building as $SUDO_USER"
  exec sudo -u "$SUDO_USER" --preserve-env=DISPLAY,VEXA_SERVER_PORT,VEXA_XVFB_DISPLAY,CI,VEXA_WERROR \
    env VEXA_AS_USER=1 bash "$0" "$@"
fi
