#!/usr/bin/env bash
# Configures, builds and runs the module-loader fuzzer for SECONDS (default 60) with clang, ASan and UBSan.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="$root/build/fuzz"
sanitizers="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$sanitizers" -DCMAKE_C_FLAGS="$sanitizers" \
  -DDEMO_FUZZ=ON -DDEMO_BUILD_TESTS=OFF -DDEMO_BUILD_BENCH=OFF -DDEMO_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" --target load_module_fuzzer
# New inputs go to a scratch corpus; the committed seeds stay as they are.
work="$build/corpus"
mkdir -p "$work"
cp -n "$root"/fuzz/corpus/* "$root"/assets/module.mod "$work"/ 2>/dev/null || true
cd "$build/fuzz"
./load_module_fuzzer -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=200000 -print_final_stats=1 "$work"
