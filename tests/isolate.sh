#!/usr/bin/env bash
# Runs one test program with a home, settings, data, cache and temporary
# folder of its own, so that programs running side by side never see each
# other's settings or files. The suite's runner provides the parent folder.
set -euo pipefail
parent=${TMPDIR:-/tmp}
own=$(mktemp -d "$parent/$(basename "$1").XXXXXX")
trap 'rm -rf "$own"' EXIT
mkdir -p "$own"/{home,config,data,cache,tmp}
chmod 700 "$own/tmp"
export HOME="$own/home" XDG_CONFIG_HOME="$own/config" XDG_DATA_HOME="$own/data"
export XDG_CACHE_HOME="$own/cache" TMPDIR="$own/tmp"
"$@"
