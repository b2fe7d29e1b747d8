#!/usr/bin/env bash
# Runs PROGRAM under memcheck, bounded as bounded.sh bounds a run, with
# WORK_DIR (made afresh) for what it writes, and fails unless it prints
# exactly what the file EXPECTED holds and exits with status 0: memcheck
# makes the status 99 for an error or any block not freed, leaks of every
# kind included. With --output WAY, its standard output is where each write
# fails, as WAY says (../harness/with_output.pl: closed, full, broken-pipe):
# then it must end as the programs end when a write fails, with status 1
# and its one line on standard error, and nothing from memcheck beside it.
# Usage: valgrind_test.sh VALGRIND WORK_DIR EXPECTED PROGRAM [--output WAY] [-- ARGUMENT...]
# shellcheck disable=SC2154 # arguments (harness/bounded.sh) assigns each name it is given
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../harness/bounded.sh
. "$(dirname "$0")/../harness/bounded.sh"
arguments valgrind work expected program -- "$@"
way=""
if [ "${rest[0]-}" = --output ]; then
    way=${rest[1]}
    rest=("${rest[@]:2}")
fi
[ "${rest[0]-}" != -- ] || rest=("${rest[@]:1}")

rm -rf "$work"
mkdir -p "$work"
status=0
output=()
expected_status=0
if [ -n "$way" ]; then
    output=(perl "$bounded_with_output" "$way")
    expected_status=1
fi
# Memcheck writes to a descriptor of its own, opened here, and kept apart
# from the program's standard error; a file it opened would take a closed
# standard output's place.
exec 9>"$work/memcheck"
bounded_program=$program bounded 10 $((1024 * 1024)) "$work/out" "$work/err" "${output[@]}" \
    "$valgrind" --log-fd=9 --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all \
    --error-exitcode=99 "$program" "${rest[@]}" 2>"$work/said" || status=$?
exec 9>&-
if ((status != expected_status)) || [ -s "$work/said" ]; then
    cat "$work/memcheck" "$work/err" "$work/said" >&2
    echo "valgrind_test: $program under memcheck${way:+, output $way}: exit status $status" >&2
    exit 1
fi
if [ -n "$way" ]; then
    case $way in
        closed) reason="Bad file descriptor" ;;
        full) reason="No space left on device" ;;
        broken-pipe) reason="Broken pipe" ;;
        *) echo "valgrind_test: no such way: $way" >&2 && exit 2 ;;
    esac
    line="$(basename "$program"): write error: $reason"
    if [ "$(cat "$work/err")" != "$line" ] || [ "$(wc -l <"$work/err")" != 1 ]; then
        echo "valgrind_test: $program wrote, under memcheck, output $way, not its one line" \
            "'$line':" >&2
        head -c 1000 "$work/err" >&2
        exit 1
    fi
    echo "$program under memcheck, output $way: no error, no block left, and its one line"
    exit 0
fi
if ! cmp "$expected" "$work/out"; then
    echo "valgrind_test: $program printed, under memcheck:" >&2
    head -c 1000 "$work/out" >&2
    exit 1
fi
echo "$program under memcheck: no error, no block left, and what it should print"
