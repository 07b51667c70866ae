#!/bin/sh
# Builds the Paradox fuzz target with clang and runs libFuzzer for RUNS executions on one core.
# Inputs that reach new code are merged into the committed corpus; crashes are left as crash-*
# files in the working folder.
set -eu

runs=${1:?usage: fuzz/run-paradox-fuzzer.sh RUNS}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build_dir=${KORDEMON_FUZZ_BUILD_DIR:-$source_dir/build-fuzz}
corpus=$here/corpus/paradox
finds=$(mktemp -d)
trap 'rm -rf "$finds"' EXIT

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKORDEMON_BUILD_FUZZ=ON -DKORDEMON_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target kordemon_paradox_fuzzer -j2

# Everything the reader allocates is bounded by the input's size, so 64 MB per allocation
# flags any size taken from the bytes before it was checked.
"$build_dir/fuzz/kordemon_paradox_fuzzer" "$finds" "$corpus" \
    -runs="$runs" \
    -max_len=65536 \
    -rss_limit_mb=2048 \
    -malloc_limit_mb=64 \
    -timeout=10 \
    -print_final_stats=1

"$build_dir/fuzz/kordemon_paradox_fuzzer" -merge=1 "$corpus" "$finds" 2>&1 | tail -n 1
