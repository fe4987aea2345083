#!/usr/bin/env bash
# The demo in a web page.
#   ./scripts/web.sh         installs what is missing, builds build/web/ (the page and zendel-capture.js)
#   ./scripts/web.sh serve   serves build/web/ on http://127.0.0.1:8000/
#   ./scripts/web.sh test    builds, then runs the page in headless Chromium and checks it (and by touch)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
command="${1:-build}"
deps="$root/build/web-deps"
out="$root/build/web"

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi

InstallMissing() {
  local packages=(
    emscripten nodejs   # the WebAssembly compiler, and node to run its output
    chromium            # the browser tests
    cmake ninja-build
    dpkg-dev            # apt-get source: zlib and libpng built for WebAssembly from Debian's sources
    python3             # the static file server
  )
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "web: installing ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# Emscripten's own zlib and libpng ports are downloaded at build time; here they are built from the
# Debian source packages of the versions the native build links, so PNG files come out byte-identical.
FetchSources() {
  mkdir -p "$deps/src"
  if compgen -G "$deps/src/zlib-*/deflate.c" >/dev/null && compgen -G "$deps/src/libpng1.6-*/png.c" >/dev/null; then
    return
  fi
  # A private apt state under build/: the machine's own sources and settings are left as they are. The
  # archive is the one the machine's apt configuration names (any mirror, deb822 or one-line sources):
  # its binary index targets give the address and the suites, whatever file they were written in. The
  # security archive is left out, as it always was: the main archive's suites (with their updates)
  # hold the versions the build needs, and a file fetched from both can come from a security mirror
  # that serves no source pool.
  local apt="$deps/apt" targets
  mkdir -p "$apt/lists/partial"
  targets="$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(LABEL)' 'Identifier: Packages' 2>/dev/null |
    awk '$3 == "" || $3 == "Debian" { print $1, $2 }' | sort -u || true)"
  if [[ -z "$targets" ]]; then
    echo "web: the machine's apt configuration names no Debian archive (apt-get indextargets lists none)," >&2
    echo "web: so zlib's and libpng's sources cannot be fetched; add the archive to /etc/apt/sources.list.d/" >&2
    exit 1
  fi
  : >"$apt/sources.list"
  local uri suite
  while read -r uri suite; do
    printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' "$uri" "$suite" \
      >>"$apt/sources.list"
  done <<<"$targets"
  aptSource=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
  echo "web: reading the Debian source archive's index (into $apt)"
  apt-get "${aptSource[@]}" update -qq
  # The versions installed for the native build, when the archive still has them.
  local zv pv
  zv="$(dpkg-query -W -f='${source:Version}' zlib1g-dev 2>/dev/null || true)"
  pv="$(dpkg-query -W -f='${source:Version}' libpng-dev 2>/dev/null || true)"
  (cd "$deps/src" && { apt-get "${aptSource[@]}" source -qq "zlib${zv:+=$zv}" 2>/dev/null || apt-get "${aptSource[@]}" source -qq zlib; })
  (cd "$deps/src" && { apt-get "${aptSource[@]}" source -qq "libpng1.6${pv:+=$pv}" 2>/dev/null || apt-get "${aptSource[@]}" source -qq libpng1.6; })
}

BuildLibraries() {
  if [[ -f "$deps/lib/libpng.a" && -f "$deps/lib/libz.a" ]]; then return; fi
  local z p obj
  z="$(dirname "$(compgen -G "$deps/src/zlib-*/deflate.c" | head -1)")"
  p="$(dirname "$(compgen -G "$deps/src/libpng1.6-*/png.c" | head -1)")"
  mkdir -p "$deps/lib" "$deps/include" "$deps/obj/z" "$deps/obj/png"
  echo "web: building zlib ($(basename "$z")) and libpng ($(basename "$p")) for WebAssembly"
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees \
    trees uncompr zutil; do
    emcc -O2 -DHAVE_UNISTD_H -D_REENTRANT -DUNALIGNED_OK -c "$z/$f.c" -o "$deps/obj/z/$f.o"
  done
  emar rcs "$deps/lib/libz.a" "$deps/obj/z"/*.o
  cp "$z/zlib.h" "$z/zconf.h" "$deps/include/"
  # The configuration Debian's build generates: the prebuilt one with zlib's version filled in.
  sed 's/^#define PNG_ZLIB_VERNUM 0 .*/#define PNG_ZLIB_VERNUM 0x12d0/' "$p/scripts/pnglibconf.h.prebuilt" \
    >"$deps/include/pnglibconf.h"
  cp "$p/png.h" "$p/pngconf.h" "$deps/include/"
  for f in png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans pngwio \
    pngwrite pngwtran pngwutil; do
    emcc -O2 -I"$deps/include" -DPNG_ARM_NEON_OPT=0 -c "$p/$f.c" -o "$deps/obj/png/$f.o"
  done
  emar rcs "$deps/lib/libpng.a" "$deps/obj/png"/*.o
}

Build() {
  InstallMissing
  FetchSources
  BuildLibraries
  # Emscripten's JavaScript optimiser runs under node and needs Debian's node modules.
  export NODE_PATH=/usr/share/nodejs
  emcmake cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDEMO_BUILD_TESTS=OFF \
    -DDEMO_BUILD_BENCH=OFF -DDEMO_BUILD_TOOLS=OFF -DDEMO_WEB_DEPS="$deps" >/dev/null
  cmake --build "$out"
}

case "$command" in
  build) Build ;;
  serve)
    [[ -f "$out/index.html" ]] || Build
    echo "web: serving $out on http://127.0.0.1:8000/ (Ctrl+C stops)"
    exec python3 -m http.server 8000 --bind 127.0.0.1 --directory "$out"
    ;;
  test)
    Build
    node "$root/tests/web/browser_test.js" "$out"
    # The controls as seen, and the page on a phone by touch alone.
    exec node "$root/tests/web/page_shots.js" "$out"
    ;;
  *)
    echo "usage: scripts/web.sh [build|serve|test]" >&2
    exit 2
    ;;
esac
