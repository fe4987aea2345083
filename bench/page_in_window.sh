#!/usr/bin/env bash
# The page in a real browser window under Xvfb, with sound flowing into a PulseAudio null sink: types
# the answer as a user does (xdotool), then takes two screenshots 6 s apart; the ?stats line at the
# bottom shows the frames the sound device has played and its underruns.
# usage: bench/page_in_window.sh firefox-esr|chromium OUT_PREFIX [WEB_DIR]
# Needs xvfb, xdotool, pulseaudio, ffmpeg and the browser (Debian packages); writes OUT_PREFIX-1.png
# and OUT_PREFIX-2.png, and lists the sound streams PulseAudio has open.
set -euo pipefail
browser=$1 out=$2 web=${3:-build/web}
web="$(realpath "$web")"
work="$(mktemp -d)"
disp=:$((90 + RANDOM % 100)) port=$((18000 + RANDOM % 1000))
export DISPLAY=$disp XDG_RUNTIME_DIR=$work/xdg HOME=$work/home
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
pids=()
Cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap Cleanup EXIT
Xvfb "$disp" -screen 0 1024x768x24 >/dev/null 2>&1 & pids+=($!)
pulseaudio -n --daemonize=no --exit-idle-time=-1 -L "module-null-sink sink_name=null" \
  -L module-native-protocol-unix >/dev/null 2>&1 & pids+=($!)
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$web" >/dev/null 2>&1 & pids+=($!)
sleep 2
url="http://127.0.0.1:$port/index.html?stats"
if [[ $browser == firefox* ]]; then
  mkdir "$work/profile"
  "$browser" --no-remote --profile "$work/profile" --width 1000 --height 740 "$url" >/dev/null 2>&1 & pids+=($!)
  class=firefox
else
  "$browser" --no-sandbox --user-data-dir="$work/profile" --no-first-run --window-size=1000,740 \
    --window-position=0,0 "$url" >/dev/null 2>&1 & pids+=($!)
  class=chromium
fi
sleep 12
xdotool search --sync --onlyvisible --class "$class" windowactivate --sync >/dev/null 2>&1 || true
sleep 1
xdotool type --delay 100 2
xdotool key Return
sleep 9
ffmpeg -loglevel error -y -f x11grab -video_size 1024x768 -i "$disp" -frames:v 1 "$out-1.png"
sleep 6
ffmpeg -loglevel error -y -f x11grab -video_size 1024x768 -i "$disp" -frames:v 1 "$out-2.png"
echo "sound streams open:"
PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native" pactl list short sink-inputs || true
