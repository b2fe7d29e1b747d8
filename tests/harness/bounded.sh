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

# The launcher that ends what a run leaves running (subreaper.pl); and the
# one that runs a command with its standard output where a write fails
# (with_output.pl), for the checks that run a program's failure cases.
bounded_reaper="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/subreaper.pl"
bounded_with_output="$(dirname "$bounded_reaper")/with_output.pl"

# The file that marks the program PROGRAM, a word of COMMAND..., as one that
# did not end within its time, in REGISTRU_TIMED_OUT, the build's folder of
# them (tests/CMakeLists.txt): named as the end-to-end tests name it
# (programs_test.cpp), for the program's file name less its suffix, the same
# for each copy of it; for bad_program, with the words after it, as it is a
# program of its own for each fault they name; cut to its first 200 bytes.
bounded_mark() {
    local program=$1 name=${1##*/} word found=
    shift
    [[ $name != ?*.* ]] || name=${name%.*}
    if [ "$name" = bad_program ]; then
        for word; do
            [ -z "$found" ] || name+=" $word"
            [ "$word" != "$program" ] || found=1
        done
    fi
    # Cut to 200 bytes, within any file system's bound on a name.
    name=${name//[^A-Za-z0-9-]/_}
    echo "$REGISTRU_TIMED_OUT/${name:0:200}"
}

# bounded SECONDS BYTES OUT ERR COMMAND...: runs COMMAND with its standard
# input from /dev/null, its standard output into the file OUT and its standard
# error into the file ERR, in a new, empty folder of its own (ERR.folder),
# and returns its exit status. It is killed once it has run for SECONDS, or
# written past BYTES to any file; a program still running 2 s after it was
# told to stop is killed. Once it has ended, whatever it left running is
# killed, by its process, whatever it did with process groups or sessions.
# Each of these, and a folder not left empty, makes the status not 0 and
# writes a line on standard error that says so. It leaves no core file, and
# removes its folder. Where REGISTRU_TIMED_OUT names a folder and the caller
# sets bounded_program for the call to the word of COMMAND that is the
# program it runs, a run stopped for its time marks the program
# (bounded_mark), and a marked program is not run: its status is 124, at
# once, so that a program that hangs costs the bound once in the suite.
bounded() {
    local seconds=$1 bytes=$2 out=$3 err=$4 status=0 folder=$4.folder left mark=
    shift 4
    if [ -n "${REGISTRU_TIMED_OUT-}" ] && [ -n "${bounded_program-}" ]; then
        mark=$(bounded_mark "$bounded_program" "$@")
        if [ -e "$mark" ]; then
            : >"$out"
            : >"$err"
            echo "$*: not run again: an earlier run of it did not end within its time" >&2
            return 124
        fi
    fi
    rm -rf "$folder"
    mkdir "$folder"
    (
        cd "$folder"
        ulimit -c 0 -f $(((bytes + 1023) / 1024))
        exec perl "$bounded_reaper" --end-all timeout --kill-after=2 "$seconds" "$@" \
            </dev/null >"$out" 2>"$err"
    ) || status=$?
    case $status in
        120) echo "$*: left a process running when it ended, killed" >&2 ;;
        124) echo "$*: still running after $seconds s, stopped" >&2 ;;
        137) echo "$*: killed by SIGKILL, after $seconds s or from outside" >&2 ;;
        153) echo "$*: wrote past $bytes bytes to a file, killed" >&2 ;;
        *)
            # Where the limit fails the write instead (wine ignores SIGXFSZ).
            if (($(stat -c %s "$out" "$err" | sort -n | tail -1) >= bytes)); then
                echo "$*: wrote past $bytes bytes to a file, which took no more" >&2
                ((status != 0)) || status=1
            fi
            ;;
    esac
    if [ -n "$mark" ] && ((status == 124 || status == 137)); then
        mkdir -p "$REGISTRU_TIMED_OUT"
        : >"$mark"
    fi
    left=$(ls -A "$folder")
    rm -rf "$folder"
    if [ -n "$left" ]; then
        echo "$*: left in its working folder:" $left >&2
        ((status != 0)) || status=1
    fi
    return $status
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
