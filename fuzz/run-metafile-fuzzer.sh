#!/bin/sh
# Builds the metafile fuzz target with clang and runs libFuzzer for SECONDS seconds on one core.
# Inputs that reach new code are merged into the committed corpus; crashes are left as crash-*
# files in the working folder.
set -eu

seconds=${1:?usage: fuzz/run-metafile-fuzzer.sh SECONDS}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build_dir=${KORDEMON_FUZZ_BUILD_DIR:-$source_dir/build-fuzz}
corpus=$here/corpus/metafile
finds=$(mktemp -d)
trap 'rm -rf "$finds"' EXIT

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKORDEMON_BUILD_FUZZ=ON -DKORDEMON_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target kordemon_metafile_fuzzer -j2

# What the reader keeps is bounded by the input's size, so 64 MB per allocation flags any size
# taken from the bytes before it was checked.
"$build_dir/fuzz/kordemon_metafile_fuzzer" "$finds" "$corpus" \
    -max_total_time="$seconds" \
    -max_len=65536 \
    -rss_limit_mb=2048 \
    -malloc_limit_mb=64 \
    -timeout=10 \
    -print_final_stats=1

"$build_dir/fuzz/kordemon_metafile_fuzzer" -merge=1 "$corpus" "$finds" 2>&1 | tail -n 1
