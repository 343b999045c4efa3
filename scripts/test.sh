#!/usr/bin/env bash
# Builds every target with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test. Run scripts/install.sh once first.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
python3 scripts/check_layers.py  # includes follow the layer order of docs/ARCHITECTURE.md
cmake --preset ci >/dev/null
cmake --build --preset ci
ctest --preset ci
echo "tests took $(( $(date +%s) - start )) s"
