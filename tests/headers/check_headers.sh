#!/usr/bin/env bash
# Fails, naming each, where an ELF program's headers lack what it must have:
# a stack that is not executable (a GNU_STACK header without E; without the
# header at all the kernel gives an executable stack), a position-independent
# executable (type DYN, with an interpreter), and a part of its data made
# read-only after relocation (GNU_RELRO); with --bind-now also immediate
# binding (BIND_NOW, or NOW among the FLAGS_1), which only a hardened build
# asks for.
# Usage: check_headers.sh READELF [--bind-now] PROGRAM...
set -euo pipefail
readelf=$1
shift
bind_now=false
if [ "${1-}" = --bind-now ]; then
    bind_now=true
    shift
fi
failed=0
for program in "$@"; do
    name=$(basename "$program")
    segments=$("$readelf" -lW "$program")
    dynamic=$("$readelf" -dW "$program")
    lacks=()
    if ! grep -qE '^[[:space:]]*GNU_STACK[[:space:]]' <<<"$segments"; then
        lacks+=("a GNU_STACK header: its stack is executable")
    elif grep -E '^[[:space:]]*GNU_STACK[[:space:]]' <<<"$segments" | grep -qE 'RWE|[[:space:]]E[[:space:]]'; then
        lacks+=("a stack that is not executable")
    fi
    if ! grep -q '^Elf file type is DYN' <<<"$segments" ||
        ! grep -qE '^[[:space:]]*INTERP[[:space:]]' <<<"$segments"; then
        lacks+=("position independence (PIE): $(grep '^Elf file type' <<<"$segments")")
    fi
    if ! grep -qE '^[[:space:]]*GNU_RELRO[[:space:]]' <<<"$segments"; then
        lacks+=("RELRO: no GNU_RELRO header")
    fi
    if $bind_now && ! grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*[[:space:]]NOW' <<<"$dynamic"; then
        lacks+=("immediate binding (BIND_NOW)")
    fi
    if [ ${#lacks[@]} -gt 0 ]; then
        for lack in "${lacks[@]}"; do
            echo "$name lacks $lack" >&2
        done
        failed=1
    else
        echo "$name: no executable stack, PIE, RELRO$($bind_now && echo ', BIND_NOW')"
    fi
done
exit "$failed"
