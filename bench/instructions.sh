#!/usr/bin/env bash
# Instruction counts of the goals that are set in instructions, under valgrind's callgrind (which the
# machine's load does not move): the whole headless demo, and zendel-modplay -o over 60 s of the
# embedded module on each device, per output frame. With OLD_BUILD_DIR also the same through an older
# build, side by side.
#   goals: zendel-capture --esc 7400 at most 2.5 G; gus at most 100, dac 200, sb 250 per frame.
# usage: bench/instructions.sh [BUILD_DIR] [OLD_BUILD_DIR]     (default build/release)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
new="$(realpath "${1:-$root/build/release}")" old="${2:+$(realpath "$2")}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
count() {  # prints the instructions of one run of the command
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : //p'
}
frames=$((60 * 44100))
for build in ${old:+"$old"} "$new"; do
  echo "$build"
  demo=$(count "$build/zendel-capture" --esc 7400 -q)
  printf '  zendel-capture --esc 7400            %6.3f G instructions (goal 2.5 G)\n' "$(echo "$demo / 10^9" | bc -l)"
  for device in gus dac sb; do
    n=$(count "$build/zendel-modplay" "$root/assets/module.mod" --device "$device" --seconds 60 -q -o out.wav)
    printf '  zendel-modplay -o, 60 s, %-3s          %6.1f instructions per output frame\n' "$device" \
      "$(echo "$n / $frames" | bc -l)"
  done
done
