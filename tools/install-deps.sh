#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: a
# package already present is left alone, and apt is not touched at all when
# nothing is missing.
set -euo pipefail

packages=(
  cmake ninja-build pkg-config
  g++-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-i686-dev
  googletest libstb-dev fonts-liberation2
  libunicorn-dev
  libcairo2-dev libfreetype-dev fonts-dejavu-core
  g++ make
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} = 0 ]; then
  exit 0
fi

sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
