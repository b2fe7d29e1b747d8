#!/usr/bin/env bash
# Runs PROGRAM under memcheck, bounded as bounded.sh bounds a run, with
# WORK_DIR (made afresh) for what it writes, and fails unless it prints
# exactly what the file EXPECTED holds and exits with status 0: memcheck
# makes the status 99 for an error or any block not freed, leaks of every
# kind included.
# Usage: valgrind_test.sh VALGRIND WORK_DIR EXPECTED PROGRAM [-- ARGUMENT...]
# shellcheck disable=SC2154 # arguments (harness/bounded.sh) assigns each name it is given
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../harness/bounded.sh
. "$(dirname "$0")/../harness/bounded.sh"
arguments valgrind work expected program -- "$@"
[ "${rest[0]-}" != -- ] || rest=("${rest[@]:1}")

rm -rf "$work"
mkdir -p "$work"
status=0
bounded_program=$program bounded 10 $((1024 * 1024)) "$work/out" "$work/err" "$valgrind" \
    --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all --error-exitcode=99 \
    "$program" "${rest[@]}" || status=$?
if ((status != 0)); then
    cat "$work/err" >&2
    echo "valgrind_test: $program under memcheck: exit status $status" >&2
    exit 1
fi
if ! cmp "$expected" "$work/out"; then
    echo "valgrind_test: $program printed, under memcheck:" >&2
    head -c 1000 "$work/out" >&2
    exit 1
fi
echo "$program under memcheck: no error, no block left, and what it should print"
