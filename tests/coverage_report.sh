#!/usr/bin/env bash
# Merges the profiles the tests wrote and prints the line and branch coverage
# of the given sources, as reached by the given instrumented programs.
# Usage: coverage_report.sh LLVM_PROFDATA LLVM_COV PROFILE_DIR "PROGRAM;..." SOURCE...
set -euo pipefail
profdata=$1
cov=$2
profiles=$3
IFS=';' read -r -a programs <<<"$4"
shift 4

shopt -s nullglob
raw=("$profiles"/*.profraw)
if ((${#raw[@]} == 0)); then
    echo "no profile in $profiles: did the tests run?" >&2
    exit 1
fi
"$profdata" merge -sparse -o "$profiles/merged.profdata" "${raw[@]}"

objects=()
for program in "${programs[@]:1}"; do
    objects+=(-object "$program")
done
"$cov" report -instr-profile="$profiles/merged.profdata" -show-region-summary=false \
    -show-branch-summary "${programs[0]}" "${objects[@]}" "$@"
