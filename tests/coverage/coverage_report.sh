#!/usr/bin/env bash
# Merges the profiles the tests wrote and prints the line and branch coverage
# that the given instrumented programs reached, of every file whose path does
# not match IGNORE.
# Usage: coverage_report.sh LLVM_PROFDATA LLVM_COV PROFILE_DIR IGNORE PROGRAM...
# shellcheck disable=SC2154 # arguments (harness/bounded.sh) assigns each name it is given
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../harness/bounded.sh
. "$(dirname "$0")/../harness/bounded.sh"
arguments profdata cov profiles ignore program -- "$@"
set -- "${rest[@]}"

shopt -s nullglob
raw=("$profiles"/*.profraw)
if ((${#raw[@]} == 0)); then
    echo "no profile in $profiles: did the tests run?" >&2
    exit 1
fi
"$profdata" merge -sparse -o "$profiles/merged.profdata" "${raw[@]}"

objects=()
for other in "$@"; do
    objects+=(-object "$other")
done
"$cov" report -instr-profile="$profiles/merged.profdata" -show-region-summary=false \
    -show-branch-summary -ignore-filename-regex="$ignore" "$program" "${objects[@]}"
