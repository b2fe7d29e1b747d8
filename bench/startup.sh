#!/usr/bin/env bash
# Counts the instructions of a whole run of registru and of the least program
# that prints the same lines, with callgrind, and fails if registru costs more
# than 5% above it.
# Usage: startup.sh REGISTRU LEAST_REPORT
set -euo pipefail

instructions() {
    local out
    out=$(mktemp)
    valgrind --tool=callgrind --callgrind-out-file="$out" "$1" >/dev/null 2>&1
    awk '/^summary:/ { print $2 }' "$out"
    rm -f "$out"
}

registru=$(instructions "$1")
least=$(instructions "$2")
awk -v r="$registru" -v l="$least" 'BEGIN {
    printf "registru: %d instructions; least program: %d; %+.2f%%\n", r, l, (r - l) * 100 / l
    exit (r <= l * 1.05) ? 0 : 1
}'
