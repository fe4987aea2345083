#!/usr/bin/env bash
# Seek latency in the window: from the request (the click on the seek bar, or Home) to the first new
# picture, as the host itself measures it (zendel --verbose), for seeks to the start, the middle and
# the end of the demo, several of each, taken in turn so that every kind of seek comes up (a restart,
# a rebuild and replay back, a run on forward). Prints median and worst per target.
# usage: bench/window_seek.sh ZENDEL [ROUNDS (default 7)]
# Needs DISPLAY (an X server of 1920x1080, e.g. Xvfb :99 -screen 0 1920x1080x24) and xdotool; the
# window is made 1920x1080 there. SDL_AUDIODRIVER passes through (disk: SDL's disk driver as the device).
set -euo pipefail
demo="$(realpath "$1")" rounds="${2:-7}"
: "${DISPLAY:?set DISPLAY to an X server, e.g. Xvfb :99 -screen 0 1920x1080x24 & DISPLAY=:99}"
work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
export XDG_CONFIG_HOME="$work/config"  # the user's own settings stay out of it
export SDL_DISKAUDIOFILE="${SDL_DISKAUDIOFILE:-$work/device.raw}"
# No terminal answer: the window's DOS screen takes it.
"$demo" --verbose --window 1920x1080 </dev/null >out.txt 2>err.txt &
pid=$!
for _ in $(seq 300); do xdotool search --onlyvisible --name '^Zendel' >/dev/null 2>&1 && break; sleep 0.02; done
win=$(xdotool search --onlyvisible --name '^Zendel' | head -1)
xdotool windowfocus --sync "$win"
xdotool type 2 && xdotool key Return
sleep 3
read -r w h < <(xdotool getwindowgeometry "$win" | awk '/Geometry/ {split($2, a, "x"); print a[1], a[2]}')
# The strip's layout (src/host/window_overlay.cpp): unit u = h / 400, bar from 96u to w - 176u, 20u
# above the bottom.
u=$(( h / 400 > 0 ? h / 400 : 1 ))
x0=$(( 96 * u )) x1=$(( w - 176 * u )) y=$(( h - 20 * u ))
total_ns=124585239085  # the bar's length: the last picture's start plus 3 s
end_ns=121600000000    # just after the last picture is up
mid=$(( x0 + (x1 - x0) / 2 ))
end=$(( x0 + (x1 - x0) * (end_ns / 1000000) / (total_ns / 1000000) + 1 ))
click() {
  xdotool mousemove --window "$win" "$1" $(( y - 60 )) && sleep 0.15 &&
    xdotool mousemove --window "$win" "$1" "$y" click 1
}
: > targets.txt
for _ in $(seq "$rounds"); do
  for target in middle end start; do
    case $target in
      middle) click "$mid" ;;
      end) click "$end" ;;
      start) xdotool key Home ;;
    esac
    echo "$target" >> targets.txt
    sleep 1.5
  done
done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
grep -o 'first picture [0-9.]* ms after the request' err.txt | awk '{print $3}' > ms.txt
if [[ $(wc -l < ms.txt) -ne $(wc -l < targets.txt) ]]; then
  echo "seeks asked: $(wc -l < targets.txt), pictures reported: $(wc -l < ms.txt)" >&2
  cat err.txt >&2
  exit 1
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; audio: ${SDL_AUDIODRIVER:-default}"
paste targets.txt ms.txt | sort -k1,1 -k2,2n | awk '
  { v[$1] = v[$1] " " $2; n[$1]++ }
  END {
    for (t in n) {
      split(substr(v[t], 2), a, " ")
      m = (n[t] % 2) ? a[(n[t] + 1) / 2] : (a[n[t] / 2] + a[n[t] / 2 + 1]) / 2
      printf "seek to the %-6s  %d seeks: median %.1f ms, worst %.1f ms (all: %s)\n", t, n[t], m, a[n[t]], substr(v[t], 2)
    }
  }' | sort
