#!/bin/sh
# Builds one fuzz target with clang and runs libFuzzer on one core, for SECONDS seconds or for
# N executions. Inputs that reach new code are merged into that target's committed corpus;
# crashes are left as crash-* files in the working folder.
#
# usage: fuzz/run-fuzzer.sh bmp|paradox|metafile|formula SECONDS
#        fuzz/run-fuzzer.sh bmp|paradox|metafile|formula --runs N
set -eu

usage="usage: fuzz/run-fuzzer.sh bmp|paradox|metafile|formula SECONDS | --runs N"
target=${1:?$usage}
here=$(cd "$(dirname "$0")" && pwd)
case $target in
# A decoded picture may take up to 128 MiB, so 160 MB per allocation flags anything beyond.
bmp) options="-dict=$here/bmp.dict -malloc_limit_mb=160" ;;
# What these readers keep is bounded by the input's size, so 64 MB per allocation flags any size
# taken from the bytes before it was checked.
paradox | metafile) options="-max_len=65536 -malloc_limit_mb=64" ;;
# A wording is at most 100,000 bytes where a sheet shows it; the parser keeps a tree no bigger
# than its input.
formula) options="-dict=$here/formula.dict -max_len=4096 -malloc_limit_mb=64" ;;
*)
    echo "$usage" >&2
    exit 2
    ;;
esac
case ${2:?$usage} in
--runs) limit="-runs=${3:?$usage}" ;;
*) limit="-max_total_time=$2" ;;
esac

source_dir=$(dirname "$here")
build_dir=${KORDEMON_FUZZ_BUILD_DIR:-$source_dir/build-fuzz}
fuzzer=$build_dir/fuzz/kordemon_${target}_fuzzer
corpus=$here/corpus/$target
finds=$(mktemp -d)
trap 'rm -rf "$finds"' EXIT

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKORDEMON_BUILD_FUZZ=ON -DKORDEMON_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target "kordemon_${target}_fuzzer" -j2

# shellcheck disable=SC2086 # the options are a list of words
"$fuzzer" "$finds" "$corpus" $options "$limit" \
    -rss_limit_mb=2048 \
    -timeout=10 \
    -print_final_stats=1

"$fuzzer" -merge=1 "$corpus" "$finds" 2>&1 | tail -n 1
