#!/usr/bin/env bash
# Sets up, builds and runs the demo in a window (run it from the folder where 1234.mod may be written).
# Only the demo is built (seconds, not the whole test build); arguments go to the demo (see --help).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" demo
exec "$root/build/release/zendel" "$@"
