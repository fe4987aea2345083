#!/usr/bin/env bash
# The web build is the same program: zendel-capture compiled to WebAssembly and run under node writes
# byte-identical PNG frames and WAV to the native zendel-capture for the same options.
# usage: capture_identical.sh NATIVE_DEMO_CAPTURE WEB_BUILD_DIR
# Exits 77 (skipped) when the web build has not been set up (./scripts/web.sh does that), or 1 instead
# when ZENDEL_WEB_REQUIRED is set (CI builds the page first, so a skip there would hide the comparison).
set -euo pipefail
native="$(realpath "$1")" web="$2"
missing=""
if [[ ! -f "$web/build.ninja" ]]; then
  missing="no web build in $web (./scripts/web.sh builds it)"
elif ! command -v node >/dev/null; then
  missing="node is not installed (./scripts/web.sh installs it)"
fi
if [[ -n "$missing" ]]; then
  if [[ -n "${ZENDEL_WEB_REQUIRED:-}" ]]; then
    echo "web_capture_identical failed: $missing, and ZENDEL_WEB_REQUIRED is set" >&2
    exit 1
  fi
  echo "web_capture_identical skipped: $missing; the WebAssembly capture was not compared"
  exit 77
fi
# Bring the WebAssembly zendel-capture up to date with the sources under test.
NODE_PATH=/usr/share/nodejs cmake --build "$web" --target zendel-capture >/dev/null
wasm="$(realpath "$web/zendel-capture.js")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
frames=()
for t in 150 1000 1300 2100 2700 3400 4300 5200 6100 6900; do frames+=(--frame "$t:f$t.png"); done
args=(--esc 7400 --wav demo.wav "${frames[@]}" --frame end:fend.png)
mkdir "$work/native" "$work/web"
(cd "$work/native" && "$native" "${args[@]}" >console.txt 2>/dev/null)
(cd "$work/web" && node --no-experimental-fetch "$wasm" "${args[@]}" >console.txt 2>/dev/null)
status=0
count=0
for f in "$work/native"/*; do
  name="$(basename "$f")"
  count=$((count + 1))
  if ! cmp -s "$f" "$work/web/$name"; then
    echo "differs: $name" >&2
    status=1
  fi
done
extra="$(cd "$work" && comm -13 <(ls native) <(ls web))"
if [[ -n "$extra" ]]; then
  echo "only in the web run: $extra" >&2
  status=1
fi
# Wrong command lines get the same words and exit status from both builds (their C libraries word
# getopt's complaints differently; the programs do not).
for bad in "--bogus" "--answer" "--help=1" "--s" "-x" "--video v.avi" "--esc nonsense" "stray"; do
  # shellcheck disable=SC2086 # each case is split into its words on purpose
  n="$(cd "$work" && "$native" $bad 2>&1 >/dev/null; echo "exit $?")"
  # shellcheck disable=SC2086
  w="$(cd "$work" && node --no-experimental-fetch "$wasm" $bad 2>&1 >/dev/null; echo "exit $?")"
  if [[ "$n" != "$w" ]]; then
    printf 'command line %s: native says\n%s\nthe web build says\n%s\n' "$bad" "$n" "$w" >&2
    status=1
  fi
  count=$((count + 1))
done
if ((status == 0)); then echo "all $count outputs byte-identical (frames, WAV, console, usage errors)"; fi
exit $status
