#!/usr/bin/env bash
# Builds registru afresh with the compiler CXX, the project's own flags and
# Release, for x86-64-v3, a target that has fused multiply-adds, and fails if
# its object code holds one: whatever the target, the earnings must round each
# product and each sum apart. First it makes sure that this compiler does fuse
# a product and a sum where that is allowed, and that the disassembly shows it,
# so that the check cannot pass for want of FMA. Nothing built here is run, so
# the machine needs no FMA of its own.
# Usage: check_no_fma.sh CMAKE GENERATOR SOURCE_DIR WORK_DIR CXX OBJDUMP
set -euo pipefail
cmake=$1
generator=$2
source=$3
work=$4
cxx=$5
objdump=$6

fma='[[:space:]]vfn?m(add|sub)[a-z0-9]*[[:space:]]'
flags=(-O3 -march=x86-64-v3)

rm -rf "$work"
mkdir -p "$work"
printf 'float f(float a, float b, float c) { return a * b + c; }\n' >"$work/probe.cpp"
"$cxx" "${flags[@]}" -ffp-contract=fast -c "$work/probe.cpp" -o "$work/probe.o"
if ! "$objdump" -d "$work/probe.o" | grep -Eq "$fma"; then
    echo "$cxx ${flags[*]} -ffp-contract=fast fuses no a * b + c: nothing to check" >&2
    exit 1
fi

if ! "$cmake" -S "$source" -B "$work/build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="${flags[*]}" -DBUILD_TESTING=OFF \
    >"$work/build.log" 2>&1 ||
    ! "$cmake" --build "$work/build" --target registru >>"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    exit 1
fi
fused=$("$objdump" -d --no-show-raw-insn "$work/build/registru" | grep -E "$fma" || true)
if [ -n "$fused" ]; then
    printf 'registru built by %s with %s fuses multiply-adds:\n%s\n' "$cxx" "${flags[*]}" \
        "$fused" >&2
    exit 1
fi
echo "registru built by $cxx with ${flags[*]}: no fused multiply-add"
