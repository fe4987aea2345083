#!/usr/bin/env bash
# The machine core's run-mode branches, locks and sound entry points, and the include picture, for any
# checkout of the project: bench/core_census.sh [REPO (default: this one)].
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
count() {  # pattern, folder: "N lines in M files"
  local lines files
  lines=$(grep -rEn --include='*.h' --include='*.cpp' "$1" "$2" | wc -l)
  files=$(grep -rEl --include='*.h' --include='*.cpp' "$1" "$2" | wc -l)
  echo "$lines lines in $files files"
}
echo "run-mode branches (ClockMode::, MachineTime.mode, MachineClockMode()) in src/machine: $(count 'ClockMode::|MachineTime\.mode|MachineClockMode\(\)' src/machine)"
echo "locks (mutex, lock_guard, unique_lock, MachineLock, BusLock) in src/machine: $(count 'mutex|lock_guard|unique_lock|MachineLock|BusLock' src/machine)"
echo "atomics in src/machine: $(count 'std::atomic' src/machine)"
sound=$(ls src/machine/*/sound.h 2>/dev/null | head -1)
echo "sound entry points (functions declared in $sound): $(grep -cE '^[A-Za-z].*\(.*\);' "$sound")"
grep -E '^[A-Za-z].*\(.*\);' "$sound" | sed 's/^/    /'
echo "threads the machine is touched from (std::thread in src/host, apps): $(count 'std::thread' src/host) / $(count 'std::thread' apps)"
echo "include picture: $(python3 scripts/include_graph.py src | tail -1)"
