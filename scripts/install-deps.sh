#!/usr/bin/env bash
# Installs the Debian packages the editor builds and tests with. Idempotent:
# every package is checked with dpkg first and only the missing ones are fetched.
set -euo pipefail

packages=(
  build-essential g++ cmake make pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-svg-dev libqt6svg6
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  ffmpeg
  libsdl2-dev
  libopencv-dev libopencv-contrib-dev
  xvfb xauth
  libgl1-mesa-dri libgl-dev libegl-dev
  fonts-dejavu-core xdotool
  # Every character the window shows in every shipped language: the emoji
  # of the keyframe buttons and the audio tools, and the Georgian capitals
  # (Mtavruli) that upper-case dock and preview headers turn Georgian into.
  fonts-noto-color-emoji fonts-noto-core
  melt
)

is_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
for p in "${packages[@]}"; do
  is_installed "$p" || missing+=("$p")
done
# npm fetches whisper.cpp's source (scripts/build-whisper.sh); a Node.js
# installed from elsewhere brings its own npm, so only a missing command counts.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "[deps] installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
