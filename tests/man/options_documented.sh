#!/usr/bin/env bash
# Every option a program's --help names has an entry in its man page, and the page is lint-clean.
# usage: options_documented.sh PROGRAM PAGE
# Exits 77 (skipped) without mandoc.
set -euo pipefail
program="$1" page="$2"
if ! command -v mandoc >/dev/null; then
  echo "mandoc not installed: the man pages are not checked"
  exit 77
fi
mandoc -T lint -W warning "$page"
# The page as a reader sees it, in plain ASCII.
text="$(mandoc -T ascii "$page" | sed 's/.\x08//g')"
# Options as the help lists them: words starting with - or -- after a blank or a comma.
mapfile -t options < <("$program" --help | grep -oE '(^|[ ,(])--?[A-Za-z][A-Za-z0-9-]*' | sed -E 's/^[ ,(]//' | sort -u)
if ((${#options[@]} == 0)); then
  echo "no options found in $program --help" >&2
  exit 1
fi
missing=()
for o in "${options[@]}"; do
  # An entry of the OPTIONS list starts its line with the option (or names it after a comma).
  grep -qE "^ +([^ ].*, )?${o}( |,|$)" <<<"$text" || missing+=("$o")
done
if ((${#missing[@]})); then
  echo "$(basename "$page"): no entry for ${missing[*]} (from $(basename "$program") --help)" >&2
  exit 1
fi
echo "$(basename "$page"): all ${#options[@]} options of --help have an entry"
