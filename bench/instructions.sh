#!/usr/bin/env bash
# Builds registru and the least program that prints the same lines the same
# way (least_report.cpp) afresh in Release, with the compiler and make program
# of INIT_CACHE, so that the verdict does not hang on the build's own type,
# standard or flags. Then counts, under callgrind, the instructions of each
# program's main, everything it calls included, and fails if registru's
# exceed twice the least program's: if registru's own work (seeding the
# register, the reports, freeing it) came to more than the writing of the five
# lines that both do.
# Usage: instructions.sh CMAKE GENERATOR INIT_CACHE WORK_DIR VALGRIND
set -euo pipefail
cmake=$1
generator=$2
cache=$3
work=$4
valgrind=$5
# shellcheck source-path=SCRIPTDIR source=../tests/bounded.sh
. "$(dirname "$0")/../tests/bounded.sh"

# main_instructions NAME: prints the instructions of the main of the built
# program NAME; fails unless valgrind and the program ran through, the
# program exiting with status 0.
main_instructions() {
    local name=$1 out=$work/$1.callgrind status=0 count
    # valgrind reads % in the file's name as the start of a field: %% is one %.
    bounded 30 $((16 * 1024 * 1024)) /dev/null "$work/$name.log" "$valgrind" \
        --tool=callgrind --toggle-collect=main --callgrind-out-file="${out//%/%%}" \
        "$work/build/prefix/bin/$name" || status=$?
    count=$(awk '/^summary:/ { print $2 }' "$out" 2>/dev/null || true)
    if ((status != 0)) || [[ ! $count =~ ^[1-9][0-9]*$ ]]; then
        cat "$work/$name.log" >&2
        echo "instructions: $name under callgrind: exit status $status, instructions '$count'" >&2
        return 1
    fi
    echo "$count"
}

rm -rf "$work"
mkdir -p "$work"
sub_build "$cmake" "$generator" "$cache" "$(dirname "$0")/instructions" "$work/build"
registru=$(main_instructions registru)
least=$(main_instructions least_report)
awk -v r="$registru" -v l="$least" 'BEGIN {
    printf "main of registru: %d instructions; of the least program: %d; %.2f times as many (at most 2)\n",
        r, l, r / l
    exit (r <= 2 * l) ? 0 : 1
}'
