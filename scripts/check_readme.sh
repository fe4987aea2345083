#!/usr/bin/env bash
# Runs every shell block README.md shows, so its commands cannot go stale. Each block runs with bash -e
# from the root of a scratch copy of the working tree (build/ is the real one), with HOME in a scratch
# folder. A comment line right above a block's fence says how to treat it:
#   <!-- readme-check: skip: REASON -->           not run here (CI runs it as its own step, it opens a
#                                                  window, ...); its scripts must still exist and parse
#   <!-- readme-check: needs TOOL... -->          run only where each TOOL is a command, or
#                                                  python3:MODULE an importable module
#   <!-- readme-check: unchanged PATH... -->      run, then PATH must be byte for byte as committed
# Needs the release build (./scripts/test.sh does it).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
[[ -x "$root/build/release/zendel-capture" ]] || { echo "check_readme: no release build: run ./scripts/test.sh first" >&2; exit 1; }

# The blocks, one file each, with the marker above it.
awk -v dir="$work" '
  /^<!-- readme-check:/ { marker = $0; next }
  /^```sh$/ { n++; file = sprintf("%s/block-%02d.sh", dir, n); printf "%s\n", marker > (file ".marker");
              printf "" > file; inside = 1; marker = ""; next }
  /^```$/ && inside { inside = 0; close(file); next }
  inside { print >> file; next }
  { marker = "" }
' "$root/README.md"

copy="$work/tree"
mkdir -p "$copy" "$work/home"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$root" && git ls-files -co --exclude-standard -z | grep -zv '^build/' | xargs -0 cp --parents -t "$copy")
else  # an unpacked source tree
  (cd "$root" && tar --exclude=./build -cf - .) | (cd "$copy" && tar -xf -)
fi
ln -s "$root/build" "$copy/build"

failed=0 ran=0 skipped=0
for block in "$work"/block-*.sh; do
  name="README block $(basename "$block" .sh | sed 's/block-//')"
  marker="$(sed -E 's/^<!-- readme-check: *(.*[^ ]) *-->$/\1/' "$block.marker")"
  first="$(grep -m1 -v '^\s*$' "$block" || true)"
  case "$marker" in
    skip:*)
      # Still checked for staleness: every script it names exists, runs and parses.
      for s in $(grep -oE '(\./)?(scripts|bench|fuzz|tools)/[A-Za-z0-9_./-]+\.(sh|py)' "$block" | sort -u); do
        if [[ ! -x "$root/$s" ]]; then
          echo "check_readme: $name names $s, which is not an executable file" >&2
          failed=1
        elif [[ "$s" == *.sh ]] && ! bash -n "$root/$s"; then
          failed=1
        fi
      done
      echo "check_readme: $name skipped (${marker#skip: }): $first"
      skipped=$((skipped + 1))
      continue
      ;;
    needs\ *)
      missing=()
      for need in ${marker#needs }; do
        if [[ "$need" == python3:* ]]; then
          python3 -c "import ${need#python3:}" 2>/dev/null || missing+=("$need")
        else
          command -v "$need" >/dev/null || missing+=("$need")
        fi
      done
      if ((${#missing[@]})); then
        echo "check_readme: $name skipped (needs ${missing[*]}): $first"
        skipped=$((skipped + 1))
        continue
      fi
      ;;
  esac
  echo "check_readme: $name: $first"
  if ! (cd "$copy" && HOME="$work/home" bash -euo pipefail "$block") >"$block.log" 2>&1; then
    echo "check_readme: $name failed:" >&2
    sed 's/^/  | /' "$block" >&2
    tail -20 "$block.log" | sed 's/^/  > /' >&2
    failed=1
    continue
  fi
  ran=$((ran + 1))
  if [[ "$marker" == unchanged\ * ]]; then
    for path in ${marker#unchanged }; do
      if ! diff -rq "$root/$path" "$copy/$path" >/dev/null; then
        echo "check_readme: $name changed $path:" >&2
        diff -rq "$root/$path" "$copy/$path" >&2 || true
        failed=1
      fi
    done
  fi
done
if ((failed)); then exit 1; fi
echo "check_readme: $ran blocks ran, $skipped skipped, all good"
