#!/usr/bin/env bash
# Builds the rule text fuzz target with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs it for a bounded time.
#   bash tests/fuzz/run_libfuzzer.sh [SECONDS] [extra libFuzzer options...]
# The binary goes to build-fuzz/; the working corpus (seeded from tests/fuzz/corpus)
# and any crash files stay there too, so the repository is never written to.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
shift || true
out=$root/build-fuzz
mkdir -p "$out/corpus" "$out/artifacts"
cp -n "$root"/tests/fuzz/corpus/* "$out/corpus/" 2>/dev/null || true

# Whole folders go into a static library, so that the link takes whatever the target
# needs from them and a new file there needs no change here. Left out: the files that
# need the programs' platform layer or other libraries (the target uses none of them).
lib_sources=(
  "$root"/src/common/util/*.cpp
  "$root"/src/common/qiv_rule_parser_v3_3/*.cpp
  "$root"/src/control/qiv_rule_parser_v4/*.cpp
  "$root"/src/common/platform/linux/private_files.cpp
)
left_out='/util/(console_io|settings|sha256)\.cpp$'
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=undefined -I"$root/src/common" -I"$root/src/control"
       $(pkg-config --cflags libpcre2-8 icu-uc icu-i18n))
echo "building $out/fuzz_rule_text ..."
mkdir -p "$out/obj"
rm -f "$out/obj"/*.o "$out/libfuzz_sources.a"
pids=()
for src in "${lib_sources[@]}"; do
  [[ $src =~ $left_out ]] && continue
  obj="$out/obj/$(echo "${src#$root/}" | tr / _).o"
  clang++ "${flags[@]}" -c "$src" -o "$obj" &
  pids+=($!)
  if (( ${#pids[@]} >= 4 )); then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
done
for pid in "${pids[@]}"; do wait "$pid"; done
ar rcs "$out/libfuzz_sources.a" "$out"/obj/*.o
clang++ "${flags[@]}" -fsanitize=fuzzer "$root"/tests/fuzz/rule_text_fuzz.cpp "$out/libfuzz_sources.a" \
  $(pkg-config --libs libpcre2-8 icu-uc icu-i18n) -o "$out/fuzz_rule_text"

echo "fuzzing for ${seconds}s ..."
cd "$out"
exec ./fuzz_rule_text -max_total_time="$seconds" -max_len=512 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out/artifacts/" -print_final_stats=1 "$@" "$out/corpus"
