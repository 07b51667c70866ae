#!/usr/bin/env bash
# Formula benchmark: a PDF sheet of 1,000 tasks with three formulas each (a fraction, a root
# with a power, a system) beside the same sheet whose wordings hold the same characters as plain
# text (the dollars taken out), three runs each: wall and CPU time, peak memory, and the ratio of
# the CPU times. A measurement, not a test.
#
# usage: bench/formulas.sh [BUILD_DIR]   (default build-release, made with
#   `cmake --preset release && cmake --build --preset release -j2`)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "${1:-$root/build-release}")
kvexdb=$build/tools/kvexdb
[[ -x $kvexdb ]] || { echo "formulas.sh: $kvexdb is missing; build $build first" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "formulas.sh: GNU time is missing (apt-get install time)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

wording='Задача N. Найдите $\frac{a_1 + a_2}{2}$, если $\sqrt{x^2 + 9} = 5$ и $\begin{cases} x + y = 7, \\ 2x - y = 2. \end{cases}$ Ответ запишите десятичной дробью.'
for kind in formulas plain; do
    "$kvexdb" init "$out/$kind.db" >/dev/null
    text=$wording
    [[ $kind == plain ]] && text=${wording//\$/}
    sqlite3 "$out/$kind.db" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
        INSERT INTO Kvex (Kvex, Level, Pr) SELECT replace('${text//\'/\'\'}', 'N', i), 3, 6 FROM n"
done

printf '%-22s %10s %10s %11s\n' "" "wall" "CPU" "peak RSS"
declare -A cpu
for kind in plain formulas; do
    for run in 1 2 3; do
        /usr/bin/time -f '%e %U %S %M' -o "$out/time" "$kvexdb" sheet "$out/$kind.db" -o "$out/$kind.pdf" >/dev/null
        read -r seconds user system kilobytes <"$out/time"
        used=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
        cpu[$kind]="${cpu[$kind]:-} $used"
        printf '%-22s %8.2f s %8.2f s %8d MB\n' "$kind, run $run" "$seconds" "$used" $((kilobytes / 1024))
    done
done
median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -n | sed -n 2p; }
awk -v f="$(median "${cpu[formulas]}")" -v p="$(median "${cpu[plain]}")" \
    'BEGIN { printf "median CPU: formulas %.2f s, plain %.2f s, ratio %.2f\n", f, p, f / p }'
echo "pages: formulas $(pdfinfo "$out/formulas.pdf" | awk '/^Pages:/ { print $2 }'), plain $(pdfinfo "$out/plain.pdf" | awk '/^Pages:/ { print $2 }')"
