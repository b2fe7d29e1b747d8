#!/usr/bin/env bash
# fault_gate.sh SOURCE_DIR WORK_DIR PATCH: plants the fault PATCH, named for
# its gate, in a copy of the tree at SOURCE_DIR, committed in a repository
# of its own in WORK_DIR, runs the gate there as CI does, strict, and fails
# where the gate passes, or where it fails without printing each line that
# the patch's "Fails: PATTERN" lines name (extended regular expressions):
# a gate that fails for another reason proves nothing. The copy holds what
# git would commit: every file it tracks and every new one it does not
# ignore, as they are now, but the patches that no longer apply once PATCH
# is planted. The package gate is .ci/package, after the
# windows preset, whose build it needs; any other is its workflow preset.
# The copy is removed once the gate has failed as it should, and kept for a
# look otherwise.
# shellcheck disable=SC2154 # arguments (harness/bounded.sh) assigns each name it is given
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../harness/bounded.sh
. "$(dirname "$0")/../harness/bounded.sh"
arguments source work patch -- "$@"
gate=$(basename "$patch" .patch)
mapfile -t fails < <(sed -n -e '/^diff --git /q' -e 's/^Fails: //p' "$patch")
if ((${#fails[@]} == 0)); then
    echo "fault_gate: $patch has no 'Fails: PATTERN' line before its diff" >&2
    exit 1
fi
top=$(GIT_CEILING_DIRECTORIES=$(dirname "$source") git -C "$source" rev-parse --show-toplevel)
if [ "$(cd "$top" && pwd -P)" != "$(cd "$source" && pwd -P)" ]; then
    echo "fault_gate: $source is not the top of a git work tree" >&2
    exit 1
fi
rm -rf "$work"
mkdir -p "$work/tree"
(
    cd "$source"
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do
            # A file deleted, and not yet committed so, is not there to copy.
            [ ! -e "$file" ] && [ ! -L "$file" ] || printf '%s\0' "$file"
        done | tar --null -T - -cf -
) | tar -C "$work/tree" -xf -
git -C "$work/tree" init -q
git -C "$work/tree" apply "$patch"
# The patches that no longer apply, this one and any on the same lines, go
# from the copy, so that faults.apply, which some gates run, passes there.
for other in "$work"/tree/tests/faults/*.patch; do
    git -C "$work/tree" apply --check "$other" 2>/dev/null || rm "$other"
done
git -C "$work/tree" add -A
git -C "$work/tree" -c user.name=faults -c user.email=faults@localhost commit -q -m "$gate's fault"

if [ "$gate" = package ]; then
    gate_run=(bash -c 'cmake --workflow --fresh --preset windows && bash .ci/package')
else
    gate_run=(cmake --workflow --fresh --preset "$gate")
fi
log=$work/gate.log
status=0
# The gate runs as CI runs it: strict, and without what this test is given
# for its own run, the runner and how it runs, which the gate's tests have
# of their own.
# shellcheck disable=SC2016 # "$1" is the inner shell's: the copy
bounded 1800 $((1 << 34)) "$log" "$log.err" \
    env -u REGISTRU_RUNNER -u REGISTRU_RUNNER_UNSEALED -u REGISTRU_TIMED_OUT REGISTRU_STRICT=ON \
    bash -c 'cd "$1" && shift && exec "$@"' fault_gate "$work/tree" "${gate_run[@]}" || status=$?
cat "$log.err" >>"$log"
if ((status == 0)); then
    tail -n 30 "$log" >&2
    echo "fault_gate: the $gate gate passes with $patch planted: it no longer catches it" \
        "(the gate's output is in $log)" >&2
    exit 1
fi
for pattern in "${fails[@]}"; do
    if ! grep -Eq -- "$pattern" "$log"; then
        tail -n 30 "$log" >&2
        echo "fault_gate: the $gate gate fails with $patch planted (status $status)," \
            "but prints no line that matches '$pattern': it fails for another reason" \
            "(its output is in $log)" >&2
        exit 1
    fi
done
echo "fault_gate: the $gate gate fails with its fault, as it should:"
grep -Eh -m 3 -- "$(IFS='|' && echo "${fails[*]}")" "$log"
rm -rf "$work"
