#!/usr/bin/env bash
# Sets up, builds and runs the demo in a window (run it from the folder where 1234.mod may be written).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" release
exec "$root/build/release/demo" "$@"
