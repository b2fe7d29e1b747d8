# shellcheck shell=bash
# Sourced by the tests' scripts: reads their arguments, runs a program the way
# every test runs one, bounded in time and in bytes, and builds a project of
# a test's own.

# arguments NAME... [-- ARGUMENT...]: sets each NAME, in turn, to the next
# ARGUMENT (a NAME ending in '?' may be left without one, and is then empty),
# and the array `rest` to the ARGUMENTs after them; fails, naming what is
# missing, when there are fewer ARGUMENTs than NAMEs that need one.
arguments() {
    local arguments_names=() arguments_name
    while (($#)) && [ "$1" != -- ]; do
        arguments_names+=("$1")
        shift
    done
    (($# == 0)) || shift
    for arguments_name in "${arguments_names[@]}"; do
        if (($# == 0)) && [[ $arguments_name != *\? ]]; then
            echo "usage: $(basename "$0") ${arguments_names[*]^^} ...: no ${arguments_name^^}" >&2
            exit 2
        fi
        printf -v "${arguments_name%\?}" '%s' "${1-}"
        (($# == 0)) || shift
    done
    rest=("$@")
}

# The caller's locale, language, time zone and POSIX mode are not the tests':
# what the tools that a script runs say, and how, is the same whoever runs it.
unset LANG LANGUAGE TZ POSIXLY_CORRECT "${!LC_@}"

# bounded SECONDS BYTES OUT ERR COMMAND...: runs COMMAND with its standard
# input at /dev/null, its standard output into the file OUT and its standard
# error into the file ERR, through the suite's one runner (REGISTRU_RUNNER,
# which the tests are given: tests/e2e/run_program.cpp), as the end-to-end
# tests run a program, and returns its exit status. It is killed once it has
# run for SECONDS, or written past BYTES on a stream or to any file; it
# works in a new, empty folder of its own; once it has ended, whatever it
# left running is killed, by its process, whatever it did with process
# groups or sessions; on Linux it runs where everything is read-only but its
# folder and folders of its own put over the home, the temporary folder and
# /dev/shm. Each of these broken, and a folder not left empty, makes the
# status not 0 and writes a line on standard error that says so. It leaves no
# core file. Where the caller sets, for the call, bounded_program to the word
# of COMMAND that is the program it runs, a run stopped for its time marks
# the program, and a marked program is not run: its status is 124, at once,
# so that a program that hangs costs the bound once in the suite. Where it
# sets bounded_writable to a path, COMMAND may write there too (a tool's
# log).
bounded() {
    local seconds=$1 bytes=$2 out=$3 err=$4 options=()
    shift 4
    if [ -z "${REGISTRU_RUNNER-}" ]; then
        echo "bounded: no runner: REGISTRU_RUNNER names none (run the tests through ctest)" >&2
        return 125
    fi
    [ -z "${bounded_program-}" ] || options+=(--mark "$bounded_program")
    [ -z "${bounded_writable-}" ] || options+=(--writable "$bounded_writable")
    [ -z "${REGISTRU_RUNNER_UNSEALED-}" ] || options+=(--unsealed)
    "$REGISTRU_RUNNER" "${options[@]}" "$seconds" "$bytes" "$out" "$err" -- "$@"
}

# environments WORK ENVIRONMENT: makes the folder WORK afresh, and prints the
# two environments in which a check weighs a program against the least
# program, a line each, "NAME FILE": "empty", an empty one, and
# "environment", the variables of the file ENVIRONMENT (NAME=value, one a
# line).
environments() {
    rm -rf "$1"
    mkdir -p "$1"
    : >"$1/empty"
    printf '%s %s\n' empty "$1/empty" environment "$2"
}

# sub_build CMAKE GENERATOR CACHE SOURCE BUILD [CONFIG]: the one way a test
# builds a project of its own. Configures SOURCE into BUILD with GENERATOR
# and the settings in the initial cache CACHE, in CONFIG (Release unless
# given) and without tests, builds it and installs it into BUILD/prefix,
# where its programs stand under any generator. The install is staged into
# BUILD through DESTDIR, so that a rule with an absolute destination lands in
# BUILD too, not on the machine. On failure it prints the log and fails.
sub_build() {
    local cmake=$1 generator=$2 cache=$3 source=$4 build=$5 config=${6-Release}
    if ! {
        "$cmake" -S "$source" -B "$build" -G "$generator" -C "$cache" \
            -DCMAKE_BUILD_TYPE="$config" -DBUILD_TESTING=OFF &&
            "$cmake" --build "$build" --config "$config" &&
            DESTDIR=$build "$cmake" --install "$build" --config "$config" --prefix /prefix
    } >"$build.log" 2>&1; then
        cat "$build.log" >&2
        echo "building $source with $cache failed" >&2
        return 1
    fi
}
