#!/usr/bin/env bash
# Builds the project, whose programs are PROGRAM..., and the least program that
# prints registru's lines the same way (tests/harness/least_report.cpp) afresh
# in Release, with the compiler and make program of INIT_CACHE, so that the verdict does not hang on the build's
# own type, standard or flags. Then counts, under callgrind, the instructions
# of each whole run, from the dynamic loader's first to the process's exit,
# static initialisers and destructors included, and of the least program's
# main alone: its writing of the five lines. Each program fails if what it
# runs beyond the least program's whole run exceeds 1.5 times that main: if
# its own work (for registru, seeding the register, the reports, freeing it;
# for Salut, next to nothing) came to more than half as much again as the
# writing of the lines. A static program, static/NAME, has no loader to
# weigh its work against: its whole run fails past STATIC_MOST times the
# whole run of the least program linked as it is, static/least_report.
# Usage: instructions.sh CMAKE GENERATOR INIT_CACHE WORK_DIR VALGRIND STATIC_MOST PROGRAM...
# shellcheck disable=SC2154 # arguments (harness/bounded.sh) assigns each name it is given
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../tests/harness/bounded.sh
. "$(dirname "$0")/../tests/harness/bounded.sh"
arguments cmake generator cache work valgrind static_most program -- "$@"
set -- "$program" "${rest[@]}"

# instructions NAME [OPTION]: prints the instructions of a run of the built
# program NAME under callgrind, given OPTION; fails unless valgrind and the
# program ran through, the program exiting with status 0.
instructions() {
    local name=$1 out=$work/${1//\//-}${2:+.main}.callgrind status=0 count
    shift
    # valgrind reads % in the file's name as the start of a field: %% is one %.
    bounded_program=$work/build/prefix/bin/$name bounded_writable=$work \
        bounded 10 $((16 * 1024 * 1024)) /dev/null \
        "$out.log" "$valgrind" --tool=callgrind "$@" --callgrind-out-file="${out//%/%%}" \
        "$work/build/prefix/bin/$name" || status=$?
    count=$(awk '/^summary:/ { print $2 }' "$out" 2>/dev/null || true)
    if ((status != 0)) || [[ ! $count =~ ^[1-9][0-9]*$ ]]; then
        cat "$out.log" >&2
        echo "instructions: $name under callgrind $*: exit status $status, instructions '$count'" >&2
        return 1
    fi
    echo "$count"
}

rm -rf "$work"
mkdir -p "$work"
sub_build "$cmake" "$generator" "$cache" "$(dirname "$0")/instructions" "$work/build"
least=$(instructions least_report)
lines=$(instructions least_report --toggle-collect=main)
echo "the least program: $least instructions in all, of which its main, the writing of the lines, $lines"
failed=0
for program in "$@"; do
    count=$(instructions "$program")
    if [[ $program == static/* ]]; then
        # A static program against the least program linked as it is, whole
        # run to whole run: there is no loader to weigh its work against.
        [ -n "${least_static-}" ] || least_static=$(instructions static/least_report)
        awk -v name="$program" -v c="$count" -v least="$least_static" -v most="$static_most" 'BEGIN {
            printf "%s: %d instructions in all, %.3f times the static least program'"'"'s %d (at most %s)\n",
                name, c, c / least, least, most
            exit (c <= most * least) ? 0 : 1
        }' || failed=1
        continue
    fi
    awk -v name="$program" -v c="$count" -v least="$least" -v lines="$lines" 'BEGIN {
        printf "%s: %d instructions in all; less the least program'"'"'s whole run, %d: %.2f times its main (at most 1.5)\n",
            name, c, c - least, (c - least) / lines
        exit (c - least <= 1.5 * lines) ? 0 : 1
    }' || failed=1
done
exit $failed
