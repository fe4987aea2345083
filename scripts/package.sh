#!/usr/bin/env bash
# Builds the Debian package (build/package/zendel_VERSION_ARCH.deb) from the release build, checks it with
# lintian (no errors), unpacks it into a scratch root and runs the installed programs from there.
#   ./scripts/package.sh          installs what is missing, builds everything, packages and checks
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/setup.sh" release
packages=(
  dpkg-dev  # dpkg-shlibdeps: the package's library dependencies
  lintian   # the package check
  mandoc    # the installed man pages' check
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "package: installing ${missing[*]}"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

out="$root/build/package"
rm -rf "$out"
(cd "$root/build/release" && cpack -B "$out" >/dev/null)
deb="$(compgen -G "$out/zendel_*.deb" | head -1)"
[[ -n "$deb" ]] || { echo "package: cpack made no .deb in $out" >&2; exit 1; }
echo "package: built $deb"
dpkg-deb --field "$deb" | sed 's/^/  /'

# Errors fail; every tag down to the informational ones is shown.
lintianStatus=0
report="$(lintian --fail-on error --display-level '>=info' "$deb" 2>&1)" || lintianStatus=$?
report="$(grep -v 'running with root privileges' <<<"$report" || true)"
[[ -z "$report" ]] || sed 's/^/  /' <<<"$report"
count() { grep -c "^$1: " <<<"$report" || true; }
echo "package: lintian: $(count E) errors, $(count W) warnings, $(count I) informational tags"
((lintianStatus == 0)) || { echo "package: lintian failed (status $lintianStatus)" >&2; exit 1; }

# Every dependency can be met from the machine's archive (a simulation: nothing is installed).
if ! apt-get install --simulate -qq "$deb" >/dev/null 2>"$out/simulate.err"; then
  echo "package: its dependencies cannot be met here:" >&2
  cat "$out/simulate.err" >&2
  exit 1
fi

# Unpacked into a scratch root, the programs run from their installed paths.
scratch="$out/root"
dpkg-deb -x "$deb" "$scratch"
bin="$scratch/usr/bin"
for app in zendel zendel-capture zendel-modplay; do
  echo "package: $("$bin/$app" --version)"
  mandoc -T lint -W warning "$scratch/usr/share/man/man1/$app.1.gz"
done
run="$out/run"
mkdir -p "$run"
(cd "$run" && "$bin/zendel-capture" --quiet --stop-at 700 --frame 600:title.png --wav start.wav >console.txt)
# --stop-at leaves the program's module file in place: the installed player renders it.
(cd "$run" && "$bin/zendel-modplay" --quiet --seconds 2 -o tune.wav 1234.mod)
for f in title.png start.wav tune.wav; do
  [[ -s "$run/$f" ]] || { echo "package: the installed programs wrote no $f" >&2; exit 1; }
done
grep -q '2 := 220' "$run/console.txt"
desktop="$scratch/usr/share/applications/zendel.desktop"
grep -qx 'Terminal=false' "$desktop" && grep -qx 'Exec=zendel' "$desktop"
echo "package: the installed zendel-capture and zendel-modplay ran from $bin ($(cd "$run" && echo title.png start.wav tune.wav))"
