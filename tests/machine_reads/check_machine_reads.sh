#!/usr/bin/env bash
# Fails if the object code of NAME, its own objects OBJECT... as the build
# compiled them (not the libraries it links), holds an instruction that reads
# the machine or enters the kernel with no call: PATTERN, the row's UNCALLED
# in cmake/architectures.cmake, an extended regular expression that such an
# instruction's text starts with, up to a word's end (rdtsc, syscall; on
# arm64 an mrs of a counter). A trace of the system calls or of the C
# library sees none of these, so only the code itself shows them. Each object
# must be of the build's own architecture, FORMAT (for a Windows object,
# pe-* where FORMAT names a program, pei-*), and together they must
# disassemble to some instructions, so that a wrong tool or an empty listing
# never passes. The listings go to WORK_DIR (made afresh).
# Usage: check_machine_reads.sh OBJDUMP PATTERN FORMAT WORK_DIR NAME OBJECT...
# shellcheck disable=SC2154 # arguments (harness/bounded.sh) assigns each name it is given
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../harness/bounded.sh
. "$(dirname "$0")/../harness/bounded.sh"
arguments objdump pattern format work name object -- "$@"
rm -rf "$work"
mkdir -p "$work"
found=""
index=0
instructions=0
for path in "$object" "${rest[@]}"; do
    index=$((index + 1))
    header=$("$objdump" -f "$path")
    if ! grep -Eq "file format (${format}|${format/#pei-/pe-})\$" <<<"$header"; then
        printf 'check_machine_reads: %s is not of the build'"'"'s architecture (%s):\n%s\n' \
            "$path" "$format" "$header" >&2
        exit 1
    fi
    listing=$work/$index.s
    if ! "$objdump" -d --no-show-raw-insn "$path" >"$listing"; then
        echo "check_machine_reads: $objdump cannot disassemble $path" >&2
        exit 1
    fi
    # Each instruction is "ADDRESS: TEXT" under its function's "<SYMBOL>:".
    instructions=$((instructions + $(grep -Ec '^ *[0-9a-f]+:[[:space:]]+[a-z]' "$listing" || true)))
    found+=$(awk -v pattern="^(${pattern})([^a-z0-9_.]|\$)" -v path="$path" '
        /^[0-9a-f]+ <.*>:$/ { function_name = $0; sub(/^[0-9a-f]+ </, "", function_name); sub(/>:$/, "", function_name) }
        /^ *[0-9a-f]+:[[:space:]]/ {
            text = $0
            sub(/^ *[0-9a-f]+:[[:space:]]+/, "", text)
            if (text ~ pattern) print path ": " function_name ": " text
        }' "$listing")
done
# An object may hold no code (a Windows program's version resource); all of
# them none is a wrong tool or a wrong list.
if ((instructions == 0)); then
    echo "check_machine_reads: no instruction in the disassembly of $object ${rest[*]}" >&2
    exit 1
fi
if [ -n "$found" ]; then
    echo "$name reads the machine or enters the kernel with no call, in its own code:" >&2
    echo "$found" | head -20 >&2
    exit 1
fi
echo "$name: $index objects, $instructions instructions, none that reads the machine or" \
    "enters the kernel ('$pattern')"
