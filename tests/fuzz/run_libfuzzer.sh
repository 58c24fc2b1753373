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

sources=(
  "$root"/tests/fuzz/rule_text_fuzz.cpp
  "$root"/src/control/qiv_rule_parser_v4/*.cpp
  "$root"/src/common/qiv_rule_parser_v3_3/*.cpp
  "$root"/src/common/util/span_tracker.cpp
  "$root"/src/common/util/decimal_text.cpp
  "$root"/src/common/util/text_form.cpp
  "$root"/src/common/util/text.cpp
  "$root"/src/common/util/regex.cpp
  "$root"/src/common/util/json_file.cpp
  "$root"/src/common/util/clock.cpp
)
echo "building $out/fuzz_rule_text ..."
clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src/common" -I"$root/src/control" \
  $(pkg-config --cflags libpcre2-8 icu-uc icu-i18n) \
  "${sources[@]}" \
  $(pkg-config --libs libpcre2-8 icu-uc icu-i18n) \
  -o "$out/fuzz_rule_text"

echo "fuzzing for ${seconds}s ..."
cd "$out"
exec ./fuzz_rule_text -max_total_time="$seconds" -max_len=512 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out/artifacts/" -print_final_stats=1 "$@" "$out/corpus"
