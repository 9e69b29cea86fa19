#!/usr/bin/env bash
# Runs a command under a virtual X display with software OpenGL, SDL's dummy
# audio driver and a fresh home, config, data, cache and temporary folder, so
# that tests never touch the user's files or each other's.
set -euo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-test.XXXXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{home,config,data,cache,tmp}
export HOME="$scratch/home"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/tmp"
export TMPDIR="$scratch/tmp"
export LIBGL_ALWAYS_SOFTWARE=1
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
export QT_QPA_PLATFORM=xcb
chmod 700 "$scratch/tmp"
# -noreset: by default the server resets whenever its last client leaves, and
# a test program connecting during that reset is dropped ("could not connect
# to display"); with programs starting and ending side by side that happens.
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$@"
