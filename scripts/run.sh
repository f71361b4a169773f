#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the application and starts it beside the emulated
# fiscal service (started on 127.0.0.1:8080 unless something already listens there).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

listening() { (exec 3<>/dev/tcp/127.0.0.1/8080) 2>/dev/null; }

if ! listening; then
    data="${XDG_DATA_HOME:-$HOME/.local/share}/kassa"
    mkdir -p "$data"
    build/emulator/kassa-emulator --db "$data/emulator.db" --receipts 120 &
    emu=$!
    trap 'kill "$emu" 2>/dev/null || true' EXIT
    # The emulator seeds its shop on first start; wait for it to listen (at most 10 s).
    for _ in $(seq 1 50); do
        listening && break
        kill -0 "$emu" 2>/dev/null || { echo "The emulator did not start." >&2; exit 1; }
        sleep 0.2
    done
fi
build/src/ui/kassa
