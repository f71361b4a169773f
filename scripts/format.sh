#!/usr/bin/env bash
# Formats every C++ source with the repository's .clang-format; with --check it changes nothing and
# fails when a file differs, naming the files.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
    bad=()
    for f in "${files[@]}"; do
        clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
    done
    if [ ${#bad[@]} -gt 0 ]; then
        echo "These files differ from .clang-format (run scripts/format.sh):"
        printf '  %s\n' "${bad[@]}"
        exit 1
    fi
    echo "formatting: all ${#files[@]} files match .clang-format"
else
    clang-format -i "${files[@]}"
fi
