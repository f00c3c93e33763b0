#!/usr/bin/env bash
# Installs the Debian packages a job needs. Idempotent: a package already
# present is left alone, and apt is not touched at all when nothing is missing.
#
# usage: tools/install-deps.sh modules what the modules' cross build needs
#        tools/install-deps.sh build   what building dist/ needs: that, the
#                                      host and gaugehost
#        tools/install-deps.sh native  that, and what the tests' native
#                                      build needs: clang 14, GoogleTest,
#                                      cairo for the artwork check
#        tools/install-deps.sh test    that, and what only the tests need:
#                                      clang's sanitizer runtimes and
#                                      libFuzzer for the sanitize build,
#                                      chromium and Node.js with npm for the
#                                      live bench's browser tests
set -euo pipefail

modules=(
  cmake ninja-build make
  # The cross compiler's -posix variant alone, the one cmake/mingw-i686.cmake
  # names: the g++-mingw-w64-i686 package would bring the -win32 one too.
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
)
build=(
  "${modules[@]}" pkg-config g++
  libunicorn-dev libstb-dev fonts-liberation2 libmicrohttpd-dev zlib1g-dev
  libtomlplusplus-dev libpng-dev libwebp-dev
)
native_only=(
  libgtest-dev nlohmann-json3-dev time
  libcairo2-dev libfreetype-dev
  # One clang version throughout: the native and sanitize presets name
  # clang-14, and the runtimes and libFuzzer are that compiler's own
  # (Debian 12's clang), and its linker, which links the tests' builds in a
  # third of the time GNU ld takes.
  clang-14 lld-14
)
test_only=(
  libclang-rt-14-dev libfuzzer-14-dev
  chromium
)

case "${1:-}" in
  modules) packages=("${modules[@]}") ;;
  build) packages=("${build[@]}") ;;
  native) packages=("${build[@]}" "${native_only[@]}") ;;
  test) packages=("${build[@]}" "${native_only[@]}" "${test_only[@]}") ;;
  *) echo "usage: $0 modules|build|native|test" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

# Node.js may come from elsewhere than Debian (with its own npm); Debian's
# is installed only when there is none.
if [ "$1" = test ] && ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} = 0 ]; then
  exit 0
fi

sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# dpkg without a sync after each file it unpacks: the install takes a fifth
# less time here. Only a power loss during the install could leave a
# package's files short; installing it again mends that.
install() {
  $sudo apt-get install -y -qq --no-install-recommends -o Dpkg::Options::=--force-unsafe-io "${missing[@]}" >/dev/null
}
# The package lists are fetched first, unless apt fetched them within the
# last ten minutes (test.sh installs in three steps); an install that then
# fails fetches them and tries once more.
if [ -n "$(find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' -mmin -10 2>/dev/null)" ]; then
  install || { $sudo apt-get update -qq && install; }
else
  $sudo apt-get update -qq
  install
fi
