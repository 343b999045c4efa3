#!/usr/bin/env bash
# Builds the optimised programs and starts the local stand-in of the remote
# services on 127.0.0.1 (the client's main job is not built yet).
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-$PWD/.cache/ccache}"
cmake --preset release >/dev/null
cmake --build --preset release
if [ -x build/release/testing/plimbo_service ]; then
  exec build/release/testing/plimbo_service "$@"
fi
echo "the local service program is not built yet; the build itself succeeded"
