#!/usr/bin/env bash
# Builds registru afresh in Release with the settings in INIT_CACHE (a
# compiler, flags that choose a target with fused multiply-adds and, for a
# cross build, that target) and fails if its earnings hold a fused
# instruction. First it builds the probe beside this script the same way, and
# fails unless that compiler fuses the probe's product and sum and the search
# finds it, so that the check cannot pass for want of FMA.
# Nothing built here is run, so the machine needs no FMA of its own.
# Both programs must be of the build's own architecture, so that settings
# that build for another one fail the check rather than pass it.
# Usage: check_no_fma.sh CMAKE GENERATOR SOURCE_DIR WORK_DIR INIT_CACHE OBJDUMP PATTERN FORMAT
#        SUFFIX
# PATTERN is an extended regular expression for the fused instructions' names;
# FORMAT is the file format objdump names for the architecture (elf32-i386);
# SUFFIX the programs' file name suffix (.exe on Windows).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../harness/bounded.sh
. "$(dirname "$0")/../harness/bounded.sh"
arguments cmake generator source work cache objdump pattern format suffix? -- "$@"

# fused PROGRAM SYMBOL: prints the fused instructions of PROGRAM's disassembly,
# which must hold SYMBOL, the function the check is about; fails unless
# PROGRAM is of FORMAT.
fused() {
    local program=$1 symbol=$2 listing
    listing=$program.s
    local header
    header=$("$objdump" -f "$program")
    if ! grep -q "file format $format\$" <<<"$header"; then
        printf 'check_no_fma: %s is not of the build'"'"'s architecture (%s):\n%s\n' \
            "$program" "$format" "$header" >&2
        return 1
    fi
    if ! "$objdump" -d --no-show-raw-insn "$program" >"$listing"; then
        echo "check_no_fma: $objdump cannot disassemble $program" >&2
        return 1
    fi
    if ! grep -q "<$symbol>:" "$listing"; then
        echo "check_no_fma: $symbol is not in the disassembly of $program" >&2
        return 1
    fi
    grep -E "[[:space:]]($pattern)[[:space:]]" "$listing" || true
}

rm -rf "$work"
mkdir -p "$work"

sub_build "$cmake" "$generator" "$cache" "$(dirname "$0")/probe" "$work/probe"
probe=$(fused "$work/probe/prefix/bin/fma_probe$suffix" _Z11multiplyAddfff)
if [ -z "$probe" ]; then
    echo "check_no_fma: with $cache and contraction allowed, nothing matches '$pattern':" \
        "nothing to check" >&2
    exit 1
fi

sub_build "$cmake" "$generator" "$cache" "$source" "$work/registru"
found=$(fused "$work/registru/prefix/bin/registru$suffix" _ZNK7Clienti10getProfitsEi)
if [ -n "$found" ]; then
    printf 'registru built with %s fuses multiply-adds:\n%s\n' "$cache" "$found" >&2
    exit 1
fi
names=$(awk '{ print $2 }' <<<"$probe" | sort -u | paste -sd ' ')
echo "registru built with $cache: no fused multiply-add (the probe has: $names)"
