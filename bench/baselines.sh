#!/usr/bin/env bash
# Bare baselines for bench_perf, measured in the same run: curl of the catalogue from the emulator
# seeded with --catalogue-size, min/median of 5. Usage: bench/baselines.sh build
set -euo pipefail
build=${1:-build}
for size in 10000 50000 100000; do
    port=$((20000 + RANDOM % 20000))
    "$build/emulator/kassa-emulator" --port "$port" --catalogue-size "$size" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/api/v1/products?node=root" && break; sleep 0.2; done
    times=()
    for _ in 1 2 3 4 5; do
        times+=("$(curl -s -o /dev/null -w '%{time_total}' "http://127.0.0.1:$port/api/v1/products?node=root")")
    done
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    printf '%s\n' "${times[@]}" | sort -n | awk -v n="$size" '{v[NR]=$1*1000} END {printf "curl of the catalogue @%-6d min %.1f ms, median %.1f ms\n", n, v[1], v[3]}'
done
