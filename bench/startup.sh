#!/usr/bin/env bash
# Counts the instructions of a whole run of registru and of the least program
# that prints the same lines, with callgrind, and fails if registru costs more
# than 5% above it, or if valgrind or either program fails.
# Usage: startup.sh VALGRIND REGISTRU LEAST_REPORT
set -euo pipefail
valgrind=$1

# Prints the instructions a run of program $1 took; fails unless valgrind and
# the program both ran through and the program exited with status 0.
instructions() {
    local program=$1 out status=0 count
    out=$(mktemp)
    "$valgrind" --tool=callgrind --callgrind-out-file="$out" "$program" >/dev/null 2>"$out.log" ||
        status=$?
    count=$(awk '/^summary:/ { print $2 }' "$out" 2>/dev/null || true)
    if ((status != 0)) || [[ ! $count =~ ^[1-9][0-9]*$ ]]; then
        echo "startup: $program under callgrind: exit status $status, instructions '${count}'" >&2
        cat "$out.log" >&2
        rm -f "$out" "$out.log"
        return 1
    fi
    rm -f "$out" "$out.log"
    echo "$count"
}

registru=$(instructions "$2")
least=$(instructions "$3")
awk -v r="$registru" -v l="$least" 'BEGIN {
    printf "registru: %d instructions; least program: %d; %+.2f%%\n", r, l, (r - l) * 100 / l
    exit (r <= l * 1.05) ? 0 : 1
}'
