#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite in one configuration (release by default, or asan, debug, tsan).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
preset="${1:-release}"
"$root/scripts/setup.sh" "$preset"
ctest --preset "$preset" -j"$(nproc)"
