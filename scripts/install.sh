#!/usr/bin/env bash
# Installs every package the build, the tests and the local services need on Debian 12.
# Safe to run again: packages already present are left as they are.
set -euo pipefail
packages=(
  cmake ninja-build g++ binutils mold ccache pkg-config git python3
  libsqlite3-dev sqlite3 libssl-dev openssl zlib1g-dev
  libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev liburiparser-dev libexpat1-dev libphonenumber-dev
  qrencode zint dmtx-utils libfec-dev
  libjpeg62-turbo-dev libpng-dev libexif-dev libstb-dev python3-pil libimage-exiftool-perl
  iso-codes python3-babel  # the print kit tests' oracles of state codes, currency texts and month names
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
