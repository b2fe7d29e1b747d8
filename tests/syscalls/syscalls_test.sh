#!/usr/bin/env bash
# Runs PROGRAM (with ARGS) and the least program LEAST under strace, children
# followed, each run bounded as bounded.sh bounds it (in time and bytes, in an
# empty folder of its own, with nothing left running), with WORK_DIR (made
# afresh) for the traces; each in an empty environment, and in one that holds
# every variable of the file ENVIRONMENT (NAME=value, one a line), so that
# the verdict is the same whoever runs it. Fails unless, in each, PROGRAM
# makes no kind of system call that LEAST does not make (so no sleep, no
# process of its own, no socket), names no file that LEAST does not name,
# its own path aside (so it opens, makes or looks up no file of its own), and
# makes the same calls with the same arguments in the same order, once both
# traces are normalised (so no wait with a timeout, no limit or descriptor
# read that LEAST does not read). The trace of each must show the run's
# writes, so that an empty trace never passes. Then the same, in the empty
# environment, where each write to standard output fails, as the failure
# cases of the end-to-end tests make it fail (closed, on /dev/full, on a pipe
# that no one reads, with SIGPIPE ignored; ../harness/with_output.pl): both
# then end with status 1, and PROGRAM must ask the kernel for nothing more
# on its way there than LEAST does.
# Usage: syscalls_test.sh STRACE WORK_DIR LEAST ENVIRONMENT PROGRAM [ARGS...]
# shellcheck disable=SC2154 # arguments (harness/bounded.sh) assigns each name it is given
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../harness/bounded.sh
. "$(dirname "$0")/../harness/bounded.sh"
arguments strace work least environment program -- "$@"

# The calls of a trace that two runs of equal programs make alike, one a line,
# in order, without what differs from run to run or from program to program
# without a difference in what it asks the kernel: the pid, every address
# (0x), each call's result, the data read or written (""), and the count
# and contents of the writes, which the other tests check byte for byte; and
# without the calls of no consequence here: its own execve, the loading of
# each shared library (from its open to its close: which files, the file
# list holds), the allocations (brk, munmap, madvise, anonymous mmap), the
# size and place of a mapping or a protection. A run of equal calls is one.
normalise() {
    awk '
        { sub(/^[0-9]+ +/, ""); call = $0; sub(/\(.*/, "", call) }
        NR == 1 && call == "execve" { next }
        call ~ /^open(at)?$/ && /\.so[.0-9]*", / && match($0, /= [0-9]+$/) {
            loading = substr($0, RSTART + 2); next
        }
        loading != "" { if ($0 ~ "^close\\(" loading "\\)") loading = ""; next }
        call ~ /^(brk|munmap|madvise)$/ || (call == "mmap" && /MAP_ANONYMOUS/) { next }
        {
            sub(/ +=( .*|$)/, "")
            if (call !~ /^(access|faccessat2?|open|openat|stat|lstat|newfstatat|statx|readlink(at)?)$/)
                gsub(/"([^"\\]|\\.)*"(\.\.\.)?/, "\"\"")
            gsub(/0x[0-9a-f]+/, "0x")
            if (call == "write") sub(/, "".*/, ")")
            # What a link read holds is data read too: the path of a static
            # program, which its C library reads from /proc/self/exe.
            if (call ~ /^readlink(at)?$/ && match($0, /"([^"\\]|\\.)*"(\.\.\.)?, [0-9]+\)$/)) {
                read = substr($0, RSTART, RLENGTH)
                sub(/^"([^"\\]|\\.)*"(\.\.\.)?/, "\"\"", read)
                $0 = substr($0, 1, RSTART - 1) read
            }
            if (call == "mmap" || call == "mprotect") sub(/\(0x, [0-9]+, /, "(")
            print
        }' "$1" | uniq
}

# trace NAME VARIABLES PATH [ARGS...]: runs PATH under strace twice, in an
# environment of the variables of the file VARIABLES alone, with its standard
# output as `way` says (the bounded run's file where it is empty), and
# expecting the status such a run has, 0 or 1; and writes the
# kinds of call it made to NAME.calls and the files it named, but for the
# first, its own execve, to NAME.files, each sorted, one a line; and its
# calls, normalised, to NAME.sequence.
trace() {
    local name=$1 variables=$2 path=$3 status=0 run variable=() output=() expected=0
    shift 3
    mapfile -t variable <"$variables"
    if [ -n "$way" ]; then
        output=(perl "$bounded_with_output" "$way")
        expected=1
    fi
    # Every call, then the calls on files alone, NAME.trace and NAME.file-trace;
    # each run stops the test if it fails.
    for run in "" file-; do
        local only=()
        [ -z "$run" ] || only=(-e trace=%file)
        bounded_program=$path bounded_writable=$work bounded 5 $((1024 * 1024)) \
            "$work/$name.${run}out" "$work/$name.${run}err" "${output[@]}" \
            env -i "${variable[@]}" "$strace" -f -qq -e signal=none "${only[@]}" \
            -o "$work/$name.${run}trace" "$path" "$@" 2>"$work/$name.${run}said" || status=$?
        # What the runner said, beside the status: a file left or a process
        # left running, which a failing run's status 1 would not tell.
        if ((status != expected)) || [ -s "$work/$name.${run}said" ]; then
            cat "$work/$name.${run}err" "$work/$name.${run}said" >&2
            echo "syscalls_test: $path under strace${way:+, output $way}: exit status" \
                "$status, not $expected" >&2
            exit 1
        fi
    done
    if ! grep -q ' write(1, ' "$work/$name.trace"; then
        echo "syscalls_test: $path under strace: its trace shows no write to standard output" >&2
        exit 1
    fi
    # Each line is "PID NAME(ARGUMENTS) = RESULT"; a path is a call's first
    # quoted argument.
    sed -nE 's/^[0-9]+ +([a-z0-9_]+)\(.*/\1/p' "$work/$name.trace" | sort -u >"$work/$name.calls"
    sed -nE '2,$ s/^[0-9]+ +[a-z0-9_]+\([^"]*("([^"\\]|\\.)*").*/\1/p' "$work/$name.file-trace" |
        sort -u >"$work/$name.files"
    normalise "$work/$name.trace" >"$work/$name.sequence"
}

# compare NAME: fails unless NAME's program makes no call and names no file
# that the least program does not, in that environment.
compare() {
    local name=$1 calls files
    calls=$(comm -23 "$work/$name-program.calls" "$work/$name-least.calls" | paste -sd '|')
    if [[ -n $calls ]]; then
        echo "$program ($name): makes system calls that the least program does not:" >&2
        grep -E "^[0-9]+ +($calls)\(" "$work/$name-program.trace" | head -20 >&2
        failed=1
    fi
    files=$(comm -23 "$work/$name-program.files" "$work/$name-least.files")
    if [[ -n $files ]]; then
        echo "$program ($name): names files that the least program does not:" >&2
        echo "$files" | head -20 >&2
        failed=1
    fi
    if ! diff "$work/$name-least.sequence" "$work/$name-program.sequence" >"$work/$name.diff"; then
        echo "$program ($name): makes other calls than the least program, or in another" \
            "order (< the least program's, > its own, normalised):" >&2
        head -20 "$work/$name.diff" >&2
        failed=1
    fi
}

failed=0
way=""
while read -r name variables; do
    trace "$name-least" "$variables" "$least"
    trace "$name-program" "$variables" "$program" "${rest[@]}"
    compare "$name"
done < <(environments "$work" "$environment")
# Where the plain runs have failed it already, the verdict is given: the
# failing writes, which cost as many runs again, are left.
for way in closed full broken-pipe; do
    ((failed == 0)) || break
    trace "$way-least" "$work/empty" "$least"
    trace "$way-program" "$work/empty" "$program" "${rest[@]}"
    compare "$way"
done
((failed == 0)) && echo "$program: $(wc -l <"$work/environment-program.calls") kinds of system" \
    "call and $(wc -l <"$work/environment-program.files") files named, in an empty" \
    "environment and in $environment, and with each write failing, all of them the least" \
    "program's too"
exit $failed
