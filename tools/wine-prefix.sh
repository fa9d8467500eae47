#!/usr/bin/env bash
# Creates the build's own Wine prefix once, quietly, without Mono or Gecko.
set -euo pipefail
prefix=${1:?usage: wine-prefix.sh <prefix directory>}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  wineboot --init >/dev/null 2>&1
fi
wineserver -w
