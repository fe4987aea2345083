#!/usr/bin/env bash
# Compiles sources with the program target's own include directories: the one that uses only the
# program face must compile, those that include a device header or the host face must not.
# usage: check_faces.sh COMPILER FLAGS_AND_INCLUDES... -- GOOD.cpp -- BAD.cpp...
set -uo pipefail
compiler="$1"; shift
flags=()
while [[ "$1" != -- ]]; do flags+=("$1"); shift; done; shift
good="$1"; shift; shift
status=0
if ! out="$("$compiler" -std=c++20 -fsyntax-only "${flags[@]}" "$good" 2>&1)"; then
  echo "FAIL: $good does not compile against the program face:"; echo "$out"; status=1
else
  echo "ok: $(basename "$good") compiles"
fi
for bad in "$@"; do
  if out="$("$compiler" -std=c++20 -fsyntax-only "${flags[@]}" "$bad" 2>&1)"; then
    echo "FAIL: $bad compiled in the program's target"; status=1
  else
    echo "ok: $(basename "$bad") refused: $(echo "$out" | grep -m1 -o 'fatal error: .*')"
  fi
done
exit $status
