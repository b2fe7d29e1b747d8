#!/usr/bin/env bash
# Fails unless PROGRAM takes from the libraries that it links to, the C and
# C++ libraries, the loader and the compiler's runtime, nothing that LEAST
# does not take, but what ALLOWED lists. What a program takes is read from
# what its link resolved: on ELF the dynamic symbols it imports (undefined,
# or copied into it from a library, as std::cout is, each with its library's
# version), with NM, and the archive members that the link pulled in, from
# the linker's map, PATH.map; on Windows, whose programs link the C++
# runtime statically, the functions its import table names, with OBJDUMP.
# Usage: symbols_test.sh NM OBJDUMP ALLOWED LEAST PROGRAM
set -euo pipefail
nm=$1 objdump=$2 allowed=$3 least=$4 program=$5

# taken PATH: what PATH takes, one a line, sorted; fails on a file that is
# neither ELF nor PE, or whose link left no map.
taken() {
    local path=$1 headers
    headers=$("$objdump" -p "$path")
    if grep -q '^Characteristics' <<<"$headers"; then
        # "DLL Name: X" heads the functions imported from X, one a line up
        # to a blank line, after a line of the columns' names, the name last:
        # "VMA HINT NAME" (binutils 2.40), "VMA ORDINAL HINT NAME" (2.44).
        awk '
            /DLL Name:/ { dll = $3; next }
            dll != "" && $1 == "vma:" { next }
            dll != "" && NF >= 3 && $(NF - 1) ~ /^[0-9a-f]+$/ { print dll "!" $NF }
            /^$/ { dll = "" }' <<<"$headers"
    else
        if [[ ! -f $path.map ]]; then
            echo "symbols_test: $path has no linker map, $path.map" >&2
            exit 1
        fi
        "$nm" -D "$path" | awk '$1 ~ /^[Uuw]$/ || $NF ~ /@/ { n = $NF; sub(/@.*/, "", n); print n }' |
            c++filt
        # Each member the link pulled in starts a line of the map's first
        # section, which ends at the next heading.
        awk '/^Archive member included/ { on = 1; next }
            /^[A-Z]/ { on = 0 }
            on && /^[^ ]/ { n = $1; sub(/.*\//, "", n); print n }' "$path.map"
    fi | LC_ALL=C sort -u
}

least_taken=$(taken "$least")
program_taken=$(taken "$program")
if [[ $(wc -l <<<"$least_taken") -lt 3 ]]; then
    echo "symbols_test: $least takes almost nothing: $least_taken" >&2
    exit 1
fi
extra=$(LC_ALL=C comm -13 <(echo "$least_taken") <(echo "$program_taken") |
    grep -Exv -f <(grep -Ev '^(#|$)' "$allowed") || true)
if [[ -n $extra ]]; then
    echo "$program takes what the least program does not, nor $allowed allows:" >&2
    echo "$extra" >&2
    exit 1
fi
echo "$program: $(wc -l <<<"$program_taken") symbols and members taken, each the least" \
    "program's too or allowed"
