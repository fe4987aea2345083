#!/usr/bin/env bash
# Makes docs/scene_strip.png: one frame of each part of the demo, captured by zendel-capture on the
# headless clock (the ticks below) and laid out four to a row by frame_strip.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake --build "$root/build/release" --target zendel-capture frame_strip >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
frames=() files=()
for t in 100 600 745 1100 1800 2600 2960 3300 3900 4600 5050 7300; do
  frames+=(--frame "$t:$work/$t.png") files+=("$work/$t.png")
done
(cd "$work" && "$root/build/release/zendel-capture" --quiet --esc 7400 "${frames[@]}" >/dev/null)
"$root/build/release/tools/art/frame_strip" "$root/docs/scene_strip.png" 4 "${files[@]}"
echo "wrote $root/docs/scene_strip.png"
