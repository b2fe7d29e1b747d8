#!/usr/bin/env bash
# Runs a check on a program known to be bad, and fails unless the check fails
# it and says why, in lines that match each PATTERN, an extended regular
# expression: so a check that stops catching what it claims to fails the
# suite. The check is COMMAND, one of the suite's own, or with --bounded the
# scripts' runner itself (bounded.sh), given SECONDS and 64 KiB; with
# --again, the runner runs COMMAND, whose program is the word PROGRAM, once
# first, with the marks of programs that did not end within their time in
# WORK_DIR, and it is the second run that must fail; the patterns then match
# what the runner says and, after it, what COMMAND wrote on standard error.
# Either way it is
# bounded at 50 s, within CTest's own bound. WORK_DIR (made afresh) holds
# what it writes, and is removed after.
# Usage: expect_failure.sh WORK_DIR PATTERN... -- COMMAND...
#        expect_failure.sh WORK_DIR PATTERN... -- --bounded SECONDS [--again PROGRAM] COMMAND...
set -euo pipefail
work=$1
shift
patterns=()
while [ "$1" != -- ]; do
    patterns+=("$1")
    shift
done
shift
# shellcheck source-path=SCRIPTDIR source=bounded.sh
. "$(dirname "$0")/bounded.sh"

rm -rf "$work"
mkdir -p "$work"
status=0
if [ "$1" = --bounded ]; then
    seconds=$2
    shift 2
    if [ "$1" = --again ]; then
        export REGISTRU_TIMED_OUT=$work/timed-out
        bounded_program=$2
        shift 2
        bounded "$seconds" $((64 * 1024)) "$work/out" "$work/err" "$@" 2>/dev/null || true
    fi
    bounded "$seconds" $((64 * 1024)) "$work/out" "$work/err" "$@" 2>"$work/said" || status=$?
    cat "$work/err" >>"$work/said"
else
    timeout --kill-after=2 50 "$@" >"$work/said" 2>&1 || status=$?
fi
if ((status == 0)); then
    cat "$work/said" >&2
    echo "expect_failure: $* passed a program known to be bad" >&2
    exit 1
fi
for pattern in "${patterns[@]}"; do
    if ! grep -Eq -- "$pattern" "$work/said"; then
        cat "$work/said" >&2
        echo "expect_failure: $* failed (status $status), but said nothing that matches:" \
            "$pattern" >&2
        exit 1
    fi
    grep -E -m 1 -- "$pattern" "$work/said"
done
rm -rf "$work"
