#!/usr/bin/env bash
# Builds the rule text fuzz target with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (the project's libFuzzer build, tests/fuzz/CMakeLists.txt),
# and runs it for a bounded time.
#   bash tests/fuzz/run_libfuzzer.sh [SECONDS] [extra libFuzzer options...]
# The build goes to build-fuzz/; the working corpus (new inputs; the seeds in
# tests/fuzz/corpus are only read) and any crash files stay there too, so the repository
# is never written to.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
shift || true
out=$root/build-fuzz
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQIV_LIBFUZZER=ON >/dev/null
cmake --build "$out" --target fuzz_rule_text
mkdir -p "$out/corpus" "$out/artifacts"

echo "fuzzing for ${seconds}s ..."
cd "$out"
exec "$out/tests/fuzz/fuzz_rule_text" -max_total_time="$seconds" -max_len=512 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out/artifacts/" -print_final_stats=1 "$@" "$out/corpus" "$root/tests/fuzz/corpus"
