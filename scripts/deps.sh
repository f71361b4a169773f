#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the emulator need, when any is missing.
set -euo pipefail
packages=(g++ cmake make pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev qcoro-qt6-dev
          nlohmann-json3-dev libsimdjson-dev libjemalloc-dev libfontconfig-dev libqrcodegencpp-dev qt6-httpserver-dev qt6-websockets-dev
          libqt6sql6-sqlite libqt6svg6 qt6-translations-l10n fonts-inter libgl1-mesa-dev libbenchmark-dev xvfb xauth clang-format
          qtkeychain-qt6-dev gnome-keyring dbus dbus-daemon)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update
    $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
