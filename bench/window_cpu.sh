#!/usr/bin/env bash
# Runs the windowed demo on an X display (DISPLAY, e.g. a private Xvfb), answers the prompt, and
# reports: the time from the answer to the window's first picture, and the CPU the process used
# (utime + stime from /proc, per thread, per 5-second window) from the answer to the end picture.
# usage: bench/window_cpu.sh DEMO_BINARY [SECONDS (default 125)]   (extra environment passes through,
#        e.g. SDL_RENDER_DRIVER=opengl to force OpenGL)
set -euo pipefail
demo="$(realpath "$1")" seconds="${2:-125}"
: "${DISPLAY:?set DISPLAY to an X server, e.g. Xvfb :99 & DISPLAY=:99}"
work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
mkfifo answer
"$demo" --verbose <answer >out.txt 2>err.txt &
pid=$!
exec 3>answer
# The prompt, or 2 s (a build that does not flush its prompt before reading shows it only later).
for _ in $(seq 200); do grep -q '4 := 240' out.txt 2>/dev/null && break; sleep 0.01; done
hz=$(getconf CLK_TCK)
t0=$(date +%s.%N)
echo 2 >&3
# The window shows the DOS screen from the start; the host says when the demo's first picture came.
until grep -q 'first picture' err.txt 2>/dev/null; do sleep 0.01; done
t1=$(date +%s.%N)
echo "first picture: $(grep -o '[0-9]* ms after the answer' err.txt | head -1) (the host's own measure)"

# Per thread: name and utime+stime in clock ticks.
sample() {
  for t in /proc/"$pid"/task/*; do
    [[ -r $t/stat ]] || continue
    s=$(cat "$t/stat" 2>/dev/null) || continue
    name=${s#*(}; name=${name%%)*}
    rest=${s##*) }
    set -- $rest
    echo "${t##*/} $name $(( ${12} + ${13} ))"
  done
}
declare -A last names total
while read -r tid name ticks; do last[$tid]=$ticks; names[$tid]=$name; done < <(sample)
start=$t1 worst=0 worstAt=0 worstOwn=0 worstOwnAt=0 sum=0 own=0 windows=0
end=$(echo "$t1 + $seconds" | bc -l)
while (( $(echo "$(date +%s.%N) < $end" | bc -l) )); do
  sleep 5
  all=0 mine=0
  while read -r tid name ticks; do
    d=$(( ticks - ${last[$tid]:-0} )); last[$tid]=$ticks; names[$tid]=$name
    total[$tid]=$(( ${total[$tid]:-0} + d ))
    all=$(( all + d ))
    [[ $name == zendel-program || $name == zendel-clock || $name == SDLAudio* ]] && mine=$(( mine + d ))
  done < <(sample)
  windows=$((windows + 1)) sum=$((sum + all)) own=$((own + mine))
  at=$(( windows * 5 ))
  (( all > worst )) && worst=$all worstAt=$at
  (( mine > worstOwn )) && worstOwn=$mine worstOwnAt=$at
done
pct() { echo "$1 * 100 / ($2 * $hz)" | bc -l | xargs printf '%.1f'; }
span=$((windows * 5))
echo "whole process: $(pct $sum $span)% of one core on average over ${span} s;" \
  "worst 5-s window $(pct $worst 5)% (ending ${worstAt} s after the picture)"
echo "demo's own threads (program, clock/audio): $(pct $own $span)% on average;" \
  "worst window $(pct $worstOwn 5)% (ending ${worstOwnAt} s)"
echo "per thread over the run:"
for tid in "${!total[@]}"; do echo "  ${names[$tid]} $(pct ${total[$tid]} $span)%"; done | sort -k2 -t' ' -rn
w=$(xdotool search --pid "$pid" | head -1) && xdotool windowfocus --sync "$w" key Escape >/dev/null 2>&1 || true
sleep 1
echo "stderr of the run:"; sed 's/^/  /' err.txt | grep -v '^  ALSA lib' || true
