#!/usr/bin/env bash
# Builds the optimised programs and starts the local stand-in of the remote
# services on 127.0.0.1 (the client's main job is not built yet).
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-$PWD/.cache/ccache}"
cmake --preset release >/dev/null
cmake --build --preset release
# Without arguments: port 8080, one client and one account to sign in with,
# whose drive (a few folders and files to start with) is kept in .cache/; the
# file-storage service on 8081-8083 for the application "plimbo"; the
# data-collection service for this build's security-box key; the device-id
# service for the local token constant.
[ $# -gt 0 ] || set -- --port 8080 --client local-client:local-secret --data .cache/service-data --account demo:demo \
  --storage plimbo:local-storage-secret --storage-dir .cache/storage-data --track 3f9a1c0e7b2d48e6a5c1f08d9e7b6a24 \
  --aid 00112233445566778899aabbccddeeff
exec build/release/testing/plimbo_service "$@"
