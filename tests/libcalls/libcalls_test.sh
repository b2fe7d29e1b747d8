#!/usr/bin/env bash
# Runs PROGRAM (with ARGS) and the least program LEAST with PRELOAD, the
# library that logs their calls of the C library's functions that read the
# environment, the clock, the terminal, the locale or the program's name
# (libcalls_preload.cpp), each run bounded as bounded.sh bounds it, with
# WORK_DIR (made afresh) for the logs; each in an empty environment, and in
# one that holds every variable of the file ENVIRONMENT (NAME=value, one a
# line), as the syscalls check runs them. Fails unless, in each, PROGRAM
# makes no such call, with what it asks, that LEAST does not make. The log
# of each must show the run's flushes, so that a library that was not
# loaded, or saw nothing, never passes.
# Usage: libcalls_test.sh PRELOAD WORK_DIR LEAST ENVIRONMENT PROGRAM [ARGS...]
# shellcheck disable=SC2154 # arguments (harness/bounded.sh) assigns each name it is given
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../harness/bounded.sh
. "$(dirname "$0")/../harness/bounded.sh"
arguments preload work least environment program -- "$@"

# calls NAME VARIABLES PATH [ARGS...]: runs PATH with the library, in an
# environment of the variables of the file VARIABLES alone, and writes the
# calls it made, each once, sorted, to NAME.calls.
calls() {
    local name=$1 variables=$2 path=$3 status=0
    shift 3
    local variable=()
    mapfile -t variable <"$variables"
    bounded_program=$path bounded_writable=$work bounded 5 $((1024 * 1024)) \
        "$work/$name.out" "$work/$name.err" \
        env -i "${variable[@]}" "LD_PRELOAD=$preload" "REGISTRU_LIBCALLS_LOG=$work/$name.log" \
        "$path" "$@" || status=$?
    if ((status != 0)); then
        cat "$work/$name.err" >&2
        echo "libcalls_test: $path with $preload: exit status $status" >&2
        exit 1
    fi
    if ! grep -qx fflush "$work/$name.log" 2>/dev/null; then
        echo "libcalls_test: $path with $preload: its log shows no flush of its output" >&2
        exit 1
    fi
    sort -u "$work/$name.log" >"$work/$name.calls"
}

failed=0
while read -r name variables; do
    calls "$name-least" "$variables" "$least"
    calls "$name-program" "$variables" "$program" "${rest[@]}"
    more=$(comm -23 "$work/$name-program.calls" "$work/$name-least.calls")
    if [[ -n $more ]]; then
        echo "$program ($name): calls C library functions that the least program does not:" >&2
        echo "$more" | head -20 >&2
        failed=1
    fi
done < <(environments "$work" "$environment")
((failed == 0)) && echo "$program: $(wc -l <"$work/environment-program.calls") kinds of call" \
    "of the C library watched, in an empty environment and in $environment, all of them the" \
    "least program's too"
exit $failed
