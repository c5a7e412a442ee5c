#!/usr/bin/env bash
# Installs what is needed, builds the player, writes a small sample export
# with matching test keys and starts the player from inside that export, so
# that it finds the export root around its own executable.
set -euo pipefail
cd "$(dirname "$0")/.."

# Whether Qt will find a screen to open its window on. Checked before the
# build, so that a machine without one learns it now and not after the build.
has_display() {
  # A platform plugin chosen by the caller (offscreen, vnc, ...) is theirs.
  [ -n "${QT_QPA_PLATFORM:-}" ] && return 0
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    local socket=$WAYLAND_DISPLAY
    [[ $socket == /* ]] || socket="${XDG_RUNTIME_DIR:-/nonexistent}/$socket"
    [ -S "$socket" ] && return 0
  fi
  [ -n "${DISPLAY:-}" ] || return 1
  # A local X display has its socket; a remote one (ssh -X) is Qt's to reach.
  if [[ $DISPLAY =~ ^(unix)?:([0-9]+) ]]; then
    [ -S "/tmp/.X11-unix/X${BASH_REMATCH[2]}" ]
    return
  fi
  return 0
}

LAUNCH=()
if ! has_display; then
  LAUNCH=(xvfb-run -a -s "-screen 0 1920x1080x24")
  cat >&2 <<'TEXT'
run-player.sh: no display here (DISPLAY and WAYLAND_DISPLAY are unset or name
no running server), so the player cannot show its window. It will be built and
then started under a virtual X server (xvfb-run): it runs and opens the sample
export, but nothing is shown; stop it with Ctrl-C. To see the player, run this
script in a desktop session or over ssh -X.
TEXT
fi

bash scripts/install-deps.sh
BUILD=build
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVZ_BUILD_TESTS=OFF -DVZ_BUILD_BENCH=OFF
cmake --build "$BUILD" -j "$(nproc)" --target vedavaza vz-sample-export

SAMPLE="$BUILD/sample"
ROOT="$SAMPLE/mirevo_0000-0000-0000-0001"
"$BUILD/tools/vz-sample-export" --write-settings "$SAMPLE/deployment.ini" --out "$SAMPLE" \
  --days 2 --cameras 2 --minutes 4 --gaps 2
# The player reads deployment.ini next to its executable and takes the
# nearest parent folder named like an export root as its recordings.
mkdir -p "$ROOT/player"
cp "$BUILD/vedavaza" "$ROOT/player/"
cp "$BUILD/crashpad_handler" "$ROOT/player/"
cp "$SAMPLE/deployment.ini" "$ROOT/player/"
if [ ${#LAUNCH[@]} -gt 0 ]; then
  echo "run-player.sh: starting the player under xvfb-run (nothing is shown; Ctrl-C stops it)" >&2
fi
exec "${LAUNCH[@]}" "$ROOT/player/vedavaza"
