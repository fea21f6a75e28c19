#!/usr/bin/env bash
# Who may include whom (docs/layers.md), checked over src/, and that no class of ours hands itself
# out through a static instance(); with a build folder also checks that the program holds no copy
# of the core: the services live in data/app.so alone, built there by the composition root.
#   bash scripts/check-layers.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

# Plug-in headers the application side may include: the interfaces, not their implementations.
iface='plugins/(PluginRegistry|ListenerList)\.h|plugins/camera/CameraService\.h|plugins/connectivity/ConnectivityService\.h|plugins/hotkeys/HotkeyService\.h|plugins/hotkeys/HotkeyKeys\.h|plugins/screen_info/ScreenInfoService\.h|plugins/secure_storage/SecureStore\.h|plugins/window_manager/(Null)?WindowManager\.h'

# Folder -> includes it may use (extended regex over the quoted include path).
declare -A allowed=(
  [base]='^base/'
  [models]='^(base|models)/'
  # Plug-ins are built apart from the application; of its headers they share only the signal wait.
  [plugins]='^(plugins/|base/SignalWait\.h$)'
  [engine]="^(engine/|plugins/PluginRegistry\.h$)"
  [host]='^(host|engine|plugins|base)/'
  [services]="^(base/|models/|services/|(${iface})$)"
  [providers]="^(base/|models/|services/|providers/|(${iface})$)"
  [app]="^(base/|models/|services/|providers/|app/|screens/|widgets/|engine/AppEntry\.h$|(${iface})$)"
  # Screens talk to providers; of the services they see only the starter of coroutines nobody
  # awaits, and of the plug-ins only the camera's types (the scanner shows its preview).
  [screens]="^(base/|models/|providers/|app/|screens/|widgets/|services/Detached\.h$|plugins/camera/CameraService\.h$)"
  [widgets]="^(base/|models/|widgets/|services/Detached\.h$)"
)

status=0
while IFS= read -r -d '' file; do
  layer="${file#src/}"
  layer="${layer%%/*}"
  rule="${allowed[$layer]:-}"
  if [ -z "$rule" ]; then
    echo "[layers] $file: folder src/$layer has no rule in scripts/check-layers.sh" >&2
    status=1
    continue
  fi
  while IFS= read -r inc; do
    [ -n "$inc" ] || continue
    # A bare name ("Foo.h") is a file beside this one. The one exception: Win32Api.h's SimWin32.h,
    # the tests' simulated desktop, found through the include folder of the tests' vexa_host_sim.
    if [[ "$inc" != */* ]]; then
      sim_include=0
      [[ "$file" == src/host/Win32Api.h && "$inc" == SimWin32.h ]] && sim_include=1
      if [ ! -f "$(dirname "$file")/$inc" ] && [ $sim_include -eq 0 ]; then
        echo "[layers] $file includes \"$inc\", which is not beside it" >&2
        status=1
      fi
      continue
    fi
    # Generated build settings are everyone's.
    [[ "$inc" == vexa/BuildSettings.h ]] && continue
    if ! [[ "$inc" =~ $rule ]]; then
      echo "[layers] $file includes \"$inc\", which src/$layer may not use" >&2
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

# The composition root builds every service once and hands it on by reference: a static
# instance() would be a second way to reach one.
if grep -rnE 'static[[:space:]]+[A-Za-z:]+&[[:space:]]*instance\(\)' src >&2; then
  echo "[layers] the classes above hand themselves out through instance(); take them from the composition root" >&2
  status=1
fi

if [ $# -ge 1 ]; then
  build="$1"
  # The core: its root, its services, the clock, the address rules.
  core='vexa::Core::|vexa::(AnswerService|ApiClient|AppDatabase|AuthService|CryptoHelper|ExamStatusService|ExamSyncService|QrDecoderService|ResultSyncService|SecureStorageService)::|vexa::Clock::current|vexa::AppConfig::'
  found=0
  for program in "$build/vexa_client" "$build/vexa_client.exe"; do
    [ -f "$program" ] || continue
    found=1
    if nm -C --defined-only "$program" | grep -E "$core" >&2; then
      echo "[layers] $program holds a copy of the core (above); only data/app.so may" >&2
      status=1
    fi
  done
  app="$build/data/app.so"
  if [ $found -eq 0 ] || [ ! -f "$app" ]; then
    echo "[layers] $build has no vexa_client or data/app.so to check" >&2
    status=1
  elif ! nm -C --defined-only "$app" | grep 'vexa::Core::Core(' >/dev/null; then
    echo "[layers] $app does not build the core" >&2
    status=1
  fi
fi

[ $status -eq 0 ] && echo "[layers] every include and binary keeps to its layer"
exit $status
