#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, once.
# Quick when everything is there: it only asks apt when a package is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32:i386
  python3 python3-pefile
  libgtest-dev libbenchmark-dev libpixman-1-dev libstb-dev zlib1g-dev libz-mingw-w64-dev
  fonts-dejavu-core clang-format
  util-linux  # setpriv: some install tests run as a user without root's rights
  libxml2-utils  # xmllint: the validator's JUnit report held to its schema
  locales  # a locale whose decimal separator is a comma, for the validator's locale check
  clang libclang-rt-14-dev
  emscripten node-acorn nodejs chromium
)
# npm: Debian's package, unless a node from elsewhere brought its own.
command -v npm >/dev/null 2>&1 || packages+=(npm)

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# A locale that writes numbers with a decimal comma: the validator runs a
# module's callbacks under it too.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  echo "setup: generating the de_DE.UTF-8 locale" >&2
  as_root sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen >/dev/null
fi

# The browser tests' node packages, exactly as the lock file pins them.
cd "$(dirname "$0")/.."
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "setup: npm ci (package-lock.json)" >&2
  npm ci --no-audit --no-fund --loglevel=error >&2
fi
