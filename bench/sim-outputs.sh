#!/usr/bin/env bash
# What langton-sim's --cycle and --census cost beside the plain run they describe, whole processes
# under hyperfine: the plain run (--dump /dev/null), --cycle and --census /dev/null over the same
# generations of Langton's table, then each as a multiple of the plain run.
#   bash bench/sim-outputs.sh [LANGTON_SIM [GENERATIONS [OTHER_LANGTON_SIM]]]
# With a second tool (another build, say the one before a change), both are run in turn in the same
# hyperfine run, so that their figures can be compared.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
tool=$(realpath "${1:-$here/build/langton-sim}")
generations=${2:-100000}
other=${3:+$(realpath "$3")}
rules=$here/data/langton.txt
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }

tools=("$tool")
[ -n "$other" ] && tools+=("$other")
commands=()
for sim in "${tools[@]}"; do
    common="$sim --rules $rules --generations $generations"
    commands+=("$common --dump /dev/null" "$common --cycle" "$common --census /dev/null")
done

results=$(mktemp)
trap 'rm -f "$results"' EXIT
# -N: no shell in between; the --cycle line goes to hyperfine's /dev/null.
hyperfine -N --warmup 3 --runs "${RUNS:-30}" --export-csv "$results" "${commands[@]}" >&2

# The CSV's rows come in the order of the commands: mean and standard deviation in seconds.
awk -F, -v generations="$generations" -v count="${#tools[@]}" -v first="$tool" -v second="$other" '
    NR == 1 { next }
    { mean[NR - 2] = $2; sd[NR - 2] = $3 }
    END {
        for (t = 0; t < count; ++t) {
            printf "%s, %s generations:\n", t == 0 ? first : second, generations
            plain = mean[3 * t]
            printf "  plain run (--dump /dev/null)  %8.1f ms ± %.1f\n", 1000 * plain, 1000 * sd[3 * t]
            printf "  --cycle                       %8.1f ms ± %.1f   %5.2f× the plain run (goal ≤ 1.5×)\n",
                   1000 * mean[3 * t + 1], 1000 * sd[3 * t + 1], mean[3 * t + 1] / plain
            printf "  --census /dev/null            %8.1f ms ± %.1f   %5.2f× the plain run (goal ≤ 3×)\n",
                   1000 * mean[3 * t + 2], 1000 * sd[3 * t + 2], mean[3 * t + 2] / plain
        }
    }' "$results"
