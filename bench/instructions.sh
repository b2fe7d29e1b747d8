#!/usr/bin/env bash
# Counts, under callgrind, the instructions of whole runs, from the dynamic
# loader's first to the process's exit, static initialisers and destructors
# included, and weighs each program's against those of the least program
# that prints registru's lines the same way (tests/harness/least_report.cpp).
#
# build: builds the project and the least program afresh in Release, with
# the compiler and make program of INIT_CACHE, into WORK_DIR, so that the
# verdict does not hang on the build's own type, standard or flags; and
# counts the least program's runs that the others are weighed against: its
# whole run and its main alone, the writing of the five lines; a run for
# each way a write fails (closed, full, broken-pipe: ../tests/harness/with_output.pl);
# a run with a large environment and many arguments.
#
# weigh: fails PROGRAM (one of the build's, run with ARGUMENT...) where
# - plain: what its whole run costs beyond the least program's exceeds
#   1.5 times that main: its own work (for registru, seeding the register,
#   the reports, freeing it; for Salut, next to nothing) came to more than
#   half as much again as the writing of the lines;
# - ways: the same, for its run where each write fails, against the least
#   program's run that fails the same way; each must end with status 1;
# - growth: its cost grows with the size of its environment and the number
#   of its arguments, both larger in one run, by more than the least
#   program's does: so a walk of either, of any kind, fails, as it costs an
#   instruction or more for each of them, beyond half of one for each
#   variable that is allowed for noise.
# --only ELEMENT weighs that one alone, for the programs known to be bad;
# way:WAY, its run where each write fails as WAY says alone.
# A static program, static/NAME, has no loader to weigh its work against:
# its whole run fails past 1.10 times the whole run of the least program
# linked as it is, static/least_report, which build counts where the
# sub-build makes it (../cmake/static.cmake).
#
# past-bound: a program known to be bad, BAD_PROGRAM, whose work beyond the
# least program's whole run costs RATIO times the least program's main (its
# fault `cost`, its steps counted out here to that ratio), weighed as
# `plain` weighs a program: so a bound raised past RATIO passes it. With
# `static`, BAD_PROGRAM is linked as the static programs are, and its whole
# run costs RATIO times the static least program's, weighed as a static
# program is.
# The runs of each step go side by side.
# Usage: instructions.sh build CMAKE GENERATOR INIT_CACHE WORK_DIR VALGRIND
#        instructions.sh weigh WORK_DIR VALGRIND [--only ELEMENT] PROGRAM [ARGUMENT...]
#        instructions.sh past-bound WORK_DIR VALGRIND BAD_PROGRAM RATIO [static]
# shellcheck disable=SC2154 # arguments (harness/bounded.sh) assigns each name it is given
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../tests/harness/bounded.sh
. "$(dirname "$0")/../tests/harness/bounded.sh"
mode=${1-}
shift || true

# The bound, in times the least program's main; that of a static program,
# in times the static least program's whole run; the environment and the
# arguments that show a walk of either.
bound=1.5
static_bound=1.10
many=1000
environment=()
arguments_list=()
for ((i = 0; i < many; ++i)); do
    printf -v variable 'REGISTRU_VARIABLE_%04d=%064d' "$i" 0
    printf -v argument 'argument-%04d' "$i"
    environment+=("$variable")
    arguments_list+=("$argument")
done

# count NAME STATUS [--way WAY] [--environment] [--main] PROGRAM [ARGUMENT...]:
# prints the instructions of a run of PROGRAM, a path or the name of a
# program of the build (static/NAME for a static one), under
# callgrind, with its standard output where each write fails as WAY says
# (or on /dev/null), with the large environment besides the caller's, of
# main alone; fails unless valgrind and the program ran through, the
# program exiting with STATUS.
count() {
    local name=$1 expected=$2 status=0 value before=() options=()
    shift 2
    while [[ ${1-} == --* ]]; do
        case $1 in
            --way) before+=(perl "$bounded_with_output" "$2") && shift ;;
            --environment) before+=(env "${environment[@]}") ;;
            --main) options+=(--toggle-collect=main) ;;
        esac
        shift
    done
    local path=$1 out=$work/$name.callgrind
    [[ $path == /* ]] || path=$work/build/prefix/bin/$path
    shift
    # valgrind reads % in the file's name as the start of a field: %% is one %.
    # A run under callgrind costs it seconds, and several run at once beside
    # a loaded machine's other gates: 30 s bound a hang, within CTest's 60.
    bounded_program=$path bounded_writable=$work bounded 30 $((16 * 1024 * 1024)) /dev/null "$out.log" "${before[@]}" \
        "$valgrind" --tool=callgrind "${options[@]}" --callgrind-out-file="${out//%/%%}" \
        "$path" "$@" 2>"$out.said" || status=$?
    value=$(awk '/^summary:/ { print $2 }' "$out" 2>/dev/null || true)
    if ((status != expected)) || [ -s "$out.said" ] || [[ ! $value =~ ^[1-9][0-9]*$ ]]; then
        cat "$out.log" "$out.said" >&2
        echo "instructions: $name under callgrind: exit status $status, not $expected;" \
            "instructions '$value'" >&2
        return 1
    fi
    echo "$value"
}

# at_once NAME STATUS ...: count's run, started beside the others, its
# count to NAME.value; gather waits for them all, and fails if one did.
pending=()
at_once() {
    count "$@" >"$work/$1.value" &
    pending+=($!)
}
gather() {
    local pid status=0
    for pid in "${pending[@]}"; do
        wait "$pid" || status=1
    done
    pending=()
    return $status
}
value() {
    cat "$work/$1.value"
}

# least WHAT: the least program's count WHAT, of the build.
least() {
    awk -v what="$1" '$1 == what { print $2 }' "$work/least.counts"
}

# within NAME COUNT BASE WHAT: fails unless COUNT, less BASE, is at most
# `bound` times the least program's main, saying how much it is.
within() {
    awk -v name="$1" -v c="$2" -v base="$3" -v lines="$(least main)" -v bound="$bound" \
        -v what="$4" 'BEGIN {
        printf "%s: %d instructions %s; less the least program'"'"'s, %d: %.2f times its main (at most %s)\n",
            name, c, what, base, (c - base) / lines, bound
        exit (c - base <= bound * lines) ? 0 : 1
    }'
}

# within_static NAME COUNT: fails unless COUNT, a static program's whole
# run, is at most `static_bound` times the static least program's.
within_static() {
    [ -n "$(least static)" ] || {
        echo "instructions: no count of the static least program in $work" >&2
        return 1
    }
    awk -v name="$1" -v c="$2" -v least="$(least static)" -v most="$static_bound" 'BEGIN {
        printf "%s: %d instructions in all, %.3f times the static least program'"'"'s %d (at most %s)\n",
            name, c, c / least, least, most
        exit (c <= most * least) ? 0 : 1
    }'
}

case $mode in
    build)
        arguments cmake generator cache work valgrind -- "$@"
        rm -rf "$work"
        mkdir -p "$work"
        sub_build "$cmake" "$generator" "$cache" "$(dirname "$0")/instructions" "$work/build"
        at_once least 0 least_report
        at_once least.main 0 --main least_report
        for way in closed full broken-pipe; do
            at_once "least.$way" 1 --way "$way" least_report
        done
        at_once least.larger 0 --environment least_report "${arguments_list[@]}"
        static=$work/build/prefix/bin/static/least_report
        [ ! -e "$static" ] || at_once least.static 0 static/least_report
        gather
        {
            echo "plain $(value least)"
            echo "main $(value least.main)"
            for way in closed full broken-pipe; do
                echo "$way $(value "least.$way")"
            done
            echo "larger $(value least.larger)"
            [ ! -e "$static" ] || echo "static $(value least.static)"
        } >"$work/least.counts.new"
        mv "$work/least.counts.new" "$work/least.counts"
        awk '{ printf "the least program, %s: %d instructions\n", $1, $2 }' "$work/least.counts"
        ;;
    weigh)
        arguments work valgrind program -- "$@"
        only=""
        if [ "$program" = --only ]; then
            only=${rest[0]}
            program=${rest[1]}
            rest=("${rest[@]:2}")
        fi
        [ -s "$work/least.counts" ] || {
            echo "instructions: no counts of the least program in $work: build first" >&2
            exit 1
        }
        failed=0
        name=${program}
        [[ $name != /* ]] || name=${name##*/}
        name+=${rest[*]:+ ${rest[*]}}
        # Its files' names: one for each program and arguments, as the tests
        # that weigh them run side by side.
        label=${name//[^A-Za-z0-9-]/_}
        if [[ $program == static/* ]]; then
            # Its whole run against the static least program's, alone.
            within_static "$name" "$(count "$label" 0 "$program" "${rest[@]}")"
            exit
        fi
        ways=(closed full broken-pipe)
        [[ $only != way:* ]] || ways=("${only#way:}")
        [[ -n $only && $only != plain && $only != growth ]] || at_once "$label" 0 "$program" "${rest[@]}"
        if [[ -z $only || $only == ways || $only == way:* ]]; then
            for way in "${ways[@]}"; do
                at_once "$label.$way" 1 --way "$way" "$program" "${rest[@]}"
            done
        fi
        if [[ -z $only || $only == growth ]]; then
            at_once "$label.larger" 0 --environment "$program" "${rest[@]}" "${arguments_list[@]}"
        fi
        gather
        if [[ -z $only || $only == plain ]]; then
            within "$name" "$(value "$label")" "$(least plain)" "in all" || failed=1
        fi
        if [[ -z $only || $only == ways || $only == way:* ]]; then
            for way in "${ways[@]}"; do
                within "$name ($way)" "$(value "$label.$way")" "$(least "$way")" \
                    "where each write fails" || failed=1
            done
        fi
        if [[ -z $only || $only == growth ]]; then
            awk -v name="$name" -v c="$(value "$label.larger")" -v plain="$(value "$label")" \
                -v many="$many" -v least="$(least larger)" -v least_plain="$(least plain)" 'BEGIN {
                grows = c - plain; least_grows = least - least_plain
                printf "%s: with %d more variables in its environment and %d more arguments, %d instructions more; the least program, %d more (at most %d beyond)\n",
                    name, many, many, grows, least_grows, many / 2
                exit (grows - least_grows <= many / 2) ? 0 : 1
            }' || failed=1
        fi
        exit $failed
        ;;
    past-bound)
        arguments work valgrind bad ratio -- "$@"
        # Linked as the static programs are, it is weighed as they are: its
        # whole run, in times the static least program's.
        base=$(least plain)
        unit=$(least main)
        against="the least program's main past its whole run"
        if [ "${rest[*]}" = static ]; then
            base=0
            unit=$(least static)
            against="the static least program's whole run"
        fi
        [ -n "$unit" ] || {
            echo "instructions: no count of the least program to weigh $bad against" >&2
            exit 1
        }
        steps=100000
        at_once "${bad##*/}.none" 0 "$bad" cost 0
        at_once "${bad##*/}.some" 0 "$bad" cost $steps
        gather
        none=$(value "${bad##*/}.none")
        some=$(value "${bad##*/}.some")
        steps=$(awk -v none="$none" -v some="$some" -v steps="$steps" -v ratio="$ratio" \
            -v base="$base" -v unit="$unit" 'BEGIN {
            each = (some - none) / steps; n = (base + ratio * unit - none) / each
            print (each > 0 && n >= 0) ? int(n + 0.5) : -1
        }')
        # A static program's start grows with its size, which some
        # toolchains' hardening makes larger: where the bad program alone is
        # past the bound already, it is weighed with no steps of its own.
        exact=1
        if ((steps < 0)) && [ "${rest[*]}" = static ] &&
            awk -v none="$none" -v unit="$unit" -v most="$static_bound" \
                'BEGIN { exit none / unit > most ? 0 : 1 }'; then
            steps=0
            exact=0
        fi
        if ((steps < 0)); then
            echo "instructions: $bad costs more than $ratio times $against" \
                "with no steps of its own ($none instructions): no program to weigh" >&2
            exit 1
        fi
        # With no steps, the run weighed is the one counted above.
        c=$none
        ((steps == 0)) || c=$(count "${bad##*/}.past" 0 "$bad" cost "$steps")
        if ((exact)) && ! awk -v c="$c" -v base="$base" -v unit="$unit" -v ratio="$ratio" \
            'BEGIN { r = (c - base) / unit; exit (r > ratio - 0.02 && r < ratio + 0.02) ? 0 : 1 }'; then
            echo "instructions: $bad cost $steps came to $c instructions, not $ratio" \
                "times $against" >&2
            exit 1
        fi
        if [ "${rest[*]}" = static ]; then
            within_static "${bad##*/} cost $steps" "$c"
        else
            within "${bad##*/} cost $steps" "$c" "$(least plain)" "in all"
        fi
        ;;
    *)
        echo "usage: instructions.sh build|weigh|past-bound ..." >&2
        exit 2
        ;;
esac
