#!/usr/bin/env bash
# Renders a whole demo run (frames across the timeline, the trace and the WAV), the silent run and the
# embedded module on each sound device, and prints one "sha256  name" line per output, sorted.
# With --check FILE it compares them against the recorded values instead.
# usage: outputs.sh DEMO_CAPTURE MODPLAY MODULE [--check FILE | --print]
set -euo pipefail
capture="$(realpath "$1")" modplay="$(realpath "$2")" module="$(realpath "$3")"
mode="${4:---print}" recorded="${5:+$(realpath "$5")}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
frames=()
for t in 100 300 600 900 1100 1250 1400 1700 2000 2330 2600 2950 3300 3600 4000 4400 4800 5050 5500 6000 6600 7000; do
  frames+=(--frame "$t:f$t.png")
done
"$capture" --esc 7400 --wav demo.wav --trace trace.txt "${frames[@]}" --frame end:fend.png >console.txt 2>/dev/null
mkdir silent && (cd silent && "$capture" --answer 3 --esc 2000 --stop-at 2600 --frame 1500:f1500.png \
  --trace trace.txt >console.txt 2>/dev/null)
for d in gus dac sb; do
  "$modplay" "$module" --device "$d" --seconds 20 -o "mod-$d.wav" >/dev/null 2>&1
done
rm -f 1234.mod silent/1234.mod
sums="$(find . -type f | sort | xargs sha256sum)"
if [[ "$mode" == --check ]]; then
  if diff <(echo "$sums") "$recorded"; then
    echo "all $(echo "$sums" | wc -l) outputs match"
  else
    echo "outputs differ from $recorded (lines < are now, > were recorded)" >&2
    exit 1
  fi
else
  echo "$sums"
fi
