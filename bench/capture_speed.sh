#!/usr/bin/env bash
# Times whole-demo captures (--esc 7400: the full 123 s of machine time) to .mp4 and .mkv, and with
# OLD_BINARY also the same capture through an older zendel-capture, side by side in one run; reports
# the load average, wall seconds, the real-time factor, the CPU seconds of the capture and its ffmpeg
# (the firmer figure on a loaded machine) and the file sizes. Goal for .mp4: 6x real time.
# usage: bench/capture_speed.sh DEMO_CAPTURE [OLD_DEMO_CAPTURE]
set -euo pipefail
new="$(realpath "$1")" old="${2:+$(realpath "$2")}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "$(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
run() {  # label binary args...
  local label="$1" bin="$2"
  shift 2
  mkdir -p "$label" && cd "$label"
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f "%U %S" -o cpu.txt "$bin" --esc 7400 "$@" >/dev/null 2>err.txt ||
    { echo "$label failed:"; cat err.txt; }
  end=$(date +%s.%N)
  local wall size cpu
  wall=$(echo "$end - $start" | bc -l)
  cpu=$(awk '{print $1 + $2}' cpu.txt)
  size=$(find . -maxdepth 1 \( -name '*.mp4' -o -name '*.mkv' -o -name '*.wav' \) -printf '%s\n' | awk '{s += $1} END {print s + 0}')
  printf '%-34s %6.1f s wall  %5.1fx real time  %6.1f s CPU  %4d MB  (load %s)\n' "$label" "$wall" \
    "$(echo "123.44 / $wall" | bc -l)" "$cpu" "$((size / 1000000))" "$(cut -d' ' -f1 /proc/loadavg)"
  cd ..
  rm -rf "$label"
}
[[ -n "$old" ]] && run "old: --video v.mp4 --wav v.wav" "$old" --video v.mp4 --wav v.wav
run "new: --video v.mp4" "$new" --video v.mp4
run "new: --video v.mp4 --scale sharp" "$new" --video v.mp4 --scale sharp
run "new: --video v.mkv" "$new" --video v.mkv
