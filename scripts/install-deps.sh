#!/usr/bin/env bash
# Installs every system package the player, its tests and its benchmarks need
# on Debian 12. Used by the README commands and by CI.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # Qt 6.4
  qt6-base-dev qt6-declarative-dev qt6-multimedia-dev libqt6opengl6-dev libgl-dev
  qt6-tools-dev-tools qt6-translations-l10n libqt6svg6 qt6-svg-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-dialogs qml6-module-qtquick-window qml6-module-qtquick-templates
  qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qtqml-models qml6-module-qtmultimedia
  qml6-module-qtquick-shapes qml6-module-qt-labs-platform qml6-module-qt-labs-folderlistmodel
  # FFmpeg 5.1
  ffmpeg libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  # other libraries
  libssl-dev openssl libcurl4-openssl-dev libsdl2-dev libzip-dev libarchive-dev libxml2-dev
  # tests
  googletest libgtest-dev libgmock-dev xvfb xauth libgl1-mesa-dri fonts-dejavu-core libx11-dev
  python3 procps ccache libxml2-utils lighttpd
  # a sound server of the tests' own (null sink) and its monitor recorder
  pulseaudio pulseaudio-utils
  # benchmarks: a process's peak memory
  time
  # fuzz targets: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # redrawing the images and converting the fonts (scripts/draw-images.py)
  librsvg2-bin python3-pil python3-fonttools python3-brotli
)

# Only what is missing is installed, and only then are the package lists
# refreshed: a machine that has everything starts at once, without root.
installed="$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)"
MISSING=()
for package in "${PACKAGES[@]}"; do
  if ! grep -qx "$package install ok installed" <<<"$installed"; then
    MISSING+=("$package")
  fi
done
if [ "${#MISSING[@]}" -eq 0 ]; then
  exit 0
fi
echo "Installing: ${MISSING[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${MISSING[@]}"
