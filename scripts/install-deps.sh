#!/usr/bin/env bash
# Installs the Debian packages the engine, its tests and its benchmarks need,
# asking apt only when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build pkg-config g++ clang
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev libspdlog-dev libfmt-dev libconcurrentqueue-dev libkissfft-dev
  portaudio19-dev libasound2-dev librtmidi-dev jackd2 libjack-jackd2-dev
  libfftw3-dev libliquid-dev libspeexdsp-dev python3-numpy python3-scipy espeak-ng codec2-examples
  libclang-rt-14-dev python3-websockets
  minimodem multimon-ng ebook2cw sox
  wsjtx js8call
  libsoapysdr-dev soapysdr-tools
  libairspy-dev
  libairspyhf-dev
  libcodec2-dev
  librtlsdr-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
