#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the tool chains need.
# Idempotent and quiet when everything is already there; runs as root without prompts.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev libgl-dev
  libcurl4-openssl-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev rapidjson-dev
  locales
  clang libclang-rt-14-dev
  gcc-mingw-w64-i686 gcc-mingw-w64-x86-64 wine64 bubblewrap
  libasound2-dev xvfb xauth openbox fonts-dejavu-core xdotool imagemagick xclip xdg-utils
  nodejs
  pocketsphinx pocketsphinx-en-us espeak-ng sox
)

# One dpkg-query for every package (one a package took about 25 ms, a second for the list): a line
# "<status> <name> <name>:<architecture>" for each package it knows.
known="$(dpkg-query -W -f='${db:Status-Status} ${Package} ${Package}:${Architecture}\n' "${packages[@]}" wine32:i386 \
  2>/dev/null || true)"
is_installed() {
  awk -v p="$1" '$1 == "installed" && ($2 == p || $3 == p) { found = 1 } END { exit !found }' <<<"$known"
}

missing=()
for p in "${packages[@]}"; do
  if ! is_installed "$p"; then
    missing+=("$p")
  fi
done

# 32-bit Wine runs the PE32 programs of 32-bit MinGW projects; it needs the i386 architecture, added once.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture for 32-bit Wine"
  if [ "$(id -u)" -ne 0 ]; then sudo dpkg --add-architecture i386; else dpkg --add-architecture i386; fi
fi
if ! is_installed wine32:i386; then
  missing+=(wine32:i386)
fi

# Debian's nodejs brings npm as a package of its own; a nodejs that ships npm needs nothing more.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

# The OpenAI-compatible mock server the endpoint and Agnes client tests run with node: a pinned copy under the
# build folder's third_party/mock-llm (VELMARIS_BUILD_DIR when set, as scripts/build.sh uses it).
install_mock_llm() {
  local copy
  copy="${VELMARIS_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}/third_party/mock-llm"
  if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 &&
     [ ! -f "$copy/node_modules/@dwmkerr/mock-llm/dist/main.js" ]; then
    echo "setup: installing @dwmkerr/mock-llm 0.1.29 into $copy"
    mkdir -p "$copy"
    npm install --prefix "$copy" --silent --no-fund --no-audit @dwmkerr/mock-llm@0.1.29 >/dev/null
  fi
}

if [ "${#missing[@]}" -eq 0 ]; then
  install_mock_llm
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
install_mock_llm
