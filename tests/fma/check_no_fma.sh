#!/usr/bin/env bash
# Fails if REGISTRU, a registru built for a target with fused multiply-adds,
# holds a fused instruction in its earnings. First it looks at PROBE, the
# probe beside this script built the same way with contraction allowed, and
# fails unless that compiler fuses the probe's product and sum and the search
# finds it, so that the check cannot pass for want of FMA. Both must be of
# the build's own architecture, FORMAT, so that settings that build for
# another one fail the check rather than pass it. Nothing is run, so the
# machine needs no FMA of its own. The listings go to WORK_DIR (made afresh).
# With --build, the two are built here first, each a project of its own in
# Release with the settings of INIT_CACHE (another compiler, flags that
# choose a target with fused multiply-adds), their programs' names ending in
# SUFFIX (.exe on Windows).
# Usage: check_no_fma.sh OBJDUMP PATTERN FORMAT WORK_DIR PROBE REGISTRU
#        check_no_fma.sh OBJDUMP PATTERN FORMAT WORK_DIR --build CMAKE GENERATOR SOURCE_DIR
#                        INIT_CACHE [SUFFIX]
# PATTERN is an extended regular expression for the fused instructions' names;
# FORMAT is the file format objdump names for the architecture (elf32-i386).
# shellcheck disable=SC2154 # arguments (harness/bounded.sh) assigns each name it is given
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../harness/bounded.sh
. "$(dirname "$0")/../harness/bounded.sh"
arguments objdump pattern format work probe registru -- "$@"
rm -rf "$work"
mkdir -p "$work"
if [ "$probe" = --build ]; then
    arguments cmake generator source cache suffix? -- "$registru" "${rest[@]}"
    sub_build "$cmake" "$generator" "$cache" "$(dirname "$0")/probe" "$work/probe"
    sub_build "$cmake" "$generator" "$cache" "$source" "$work/registru"
    probe=$work/probe/prefix/bin/fma_probe$suffix
    registru=$work/registru/prefix/bin/registru$suffix
    built="built with $cache"
else
    built="built for a target with fused multiply-adds"
fi

# fused PROGRAM SYMBOL: prints the fused instructions of PROGRAM's disassembly,
# which must hold SYMBOL, the function the check is about; fails unless
# PROGRAM is of FORMAT. Its code's label may start with a dot, as under
# ppc64's ELFv1 ABI, where the symbol itself names a function descriptor.
fused() {
    local program=$1 symbol=$2 listing
    listing=$work/$(basename "$program").s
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
    if ! grep -Eq "<[.]?$symbol>:" "$listing"; then
        echo "check_no_fma: $symbol is not in the disassembly of $program" >&2
        return 1
    fi
    grep -E "[[:space:]]($pattern)[[:space:]]" "$listing" || true
}

probe_found=$(fused "$probe" _Z11multiplyAddfff)
if [ -z "$probe_found" ]; then
    echo "check_no_fma: in $probe, contraction allowed, nothing matches '$pattern':" \
        "nothing to check" >&2
    exit 1
fi
found=$(fused "$registru" _ZNK7Clienti10getProfitsEi)
if [ -n "$found" ]; then
    printf 'registru %s fuses multiply-adds:\n%s\n' "$built" "$found" >&2
    exit 1
fi
names=$(awk '{ print $2 }' <<<"$probe_found" | sort -u | paste -sd ' ')
echo "registru $built: no fused multiply-add (the probe has: $names)"
