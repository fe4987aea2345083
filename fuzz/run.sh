#!/usr/bin/env bash
# Builds the fuzz targets with clang, ASan and UBSan, and runs them.
#   fuzz/run.sh [SECONDS]              a short run (CI): the module target for SECONDS (default 60), then the
#                                      text target for a quarter of that
#   fuzz/run.sh --long SECONDS [JOBS]  a long run: JOBS module jobs (default 4) sharing one corpus for SECONDS,
#                                      and one text job beside them; logs in build/fuzz/logs
# New inputs go to scratch corpora in build/fuzz (the committed seeds stay as they are); a crash, a leak or
# a failed check leaves its input in build/fuzz/findings and ends the run with an error.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
long=0
if [[ "${1:-}" == --long ]]; then
  long=1
  shift
fi
seconds="${1:-60}"
jobs="${2:-4}"
build="$root/build/fuzz"
# The ignore list's digest is in the flags, so that editing it rebuilds what it covers.
ignore="$root/fuzz/coverage_ignore.txt"
sanitizers="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
sanitizers+=" -fsanitize-coverage-ignorelist=$ignore -DDEMO_FUZZ_IGNORE=$(sha1sum "$ignore" | cut -c1-12)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$sanitizers" -DCMAKE_C_FLAGS="$sanitizers" \
  -DDEMO_FUZZ=ON -DDEMO_BUILD_TESTS=OFF -DDEMO_BUILD_BENCH=OFF -DDEMO_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" --target load_module_fuzzer dos_input_fuzzer
modules="$build/corpus" text="$build/corpus-text" findings="$build/findings" logs="$build/logs"
mkdir -p "$modules" "$text" "$findings" "$logs"
cp -n "$root"/fuzz/corpus/* "$root"/assets/module.mod "$modules"/ 2>/dev/null || true
common=(-rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/")
# Samples longer than the card's 65,528-byte transfer buffer still fit.
module_args=("${common[@]}" -max_len=70000 -dict="$root/fuzz/module.dict")
text_args=("${common[@]}" -max_len=256 -dict="$root/fuzz/dos_input.dict")
cd "$logs"
if ((long)); then
  text_seconds=$((seconds < 600 ? seconds : 600))
  "$build/fuzz/dos_input_fuzzer" -max_total_time="$text_seconds" "${text_args[@]}" "$text" >text.log 2>&1 &
  text_pid=$!
  "$build/fuzz/load_module_fuzzer" -jobs="$jobs" -workers="$jobs" -max_total_time="$seconds" \
    "${module_args[@]}" "$modules" >modules.log 2>&1 || status=$?
  wait "$text_pid" || status=$?
  grep -h "DONE\|stat::number_of_executed_units\|stat::average_exec_per_sec" fuzz-*.log text.log || true
else
  "$build/fuzz/load_module_fuzzer" -max_total_time="$seconds" "${module_args[@]}" "$modules" || status=$?
  "$build/fuzz/dos_input_fuzzer" -max_total_time="$((seconds / 4 > 0 ? seconds / 4 : 1))" "${text_args[@]}" \
    "$text" || status=$?
fi
# Parallel jobs report their crashes in their own logs only: the findings folder says it for all.
if compgen -G "$findings/*" >/dev/null; then
  echo "fuzz: findings in $findings:" >&2
  ls "$findings" >&2
  status=1
fi
exit "${status:-0}"
