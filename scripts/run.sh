#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the application and starts it beside the emulated
# fiscal service (started on 127.0.0.1:8080 unless something already listens there).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
if [ -x build/src/ui/kassa ]; then
    if ! (exec 3<>/dev/tcp/127.0.0.1/8080) 2>/dev/null; then
        mkdir -p "${XDG_DATA_HOME:-$HOME/.local/share}/kassa"
        build/emulator/kassa-emulator --db "${XDG_DATA_HOME:-$HOME/.local/share}/kassa/emulator.db" &
        emu=$!
        trap 'kill $emu 2>/dev/null || true' EXIT
        sleep 1
    fi
    build/src/ui/kassa
else
    echo "Built. The application window is not part of this build yet; the emulator is build/emulator/kassa-emulator."
fi
