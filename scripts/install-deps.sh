#!/usr/bin/env bash
# Installs what building, running and testing Quorvane needs on Debian 12.
# Idempotent: only missing packages are installed, and the package lists are
# refreshed at most once per run, only when something is missing.
#   scripts/install-deps.sh [--fixture-tools]
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  clang libclang-rt-14-dev clang-tidy
  libgtest-dev libgmock-dev googletest libbenchmark-dev libglm-dev
  libsdl2-dev libepoxy-dev libgl1-mesa-dev libegl-dev libgles-dev libgl1-mesa-dri libegl-mesa0
  libogg-dev libvorbis-dev
  libfreetype-dev libfontconfig-dev fontconfig fonts-ipafont-gothic
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libstb-dev libjpeg62-turbo-dev
  libcairo2-dev libpango1.0-dev fonts-league-spartan
  qt6-base-dev
  xvfb xauth locales libx11-dev
  desktop-file-utils groff-base dpkg-dev file xdotool lintian appstream jq
)
# The programs that made the fixtures of outside files
# (tests/**/fixtures/README.md): only to make them again, not to test.
if [ "${1:-}" = "--fixture-tools" ]; then
  PACKAGES+=(ffmpeg gimp assimp-utils mjpegtools netpbm imagemagick vorbis-tools)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
