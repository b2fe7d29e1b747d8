#!/usr/bin/env bash
# Runs COMMAND where the whole machine is read-only but the folder STAGE and
# the files WRITABLE... (each made empty first where it does not exist): in
# a mount namespace of its own (unshare; through a user namespace where the
# caller is not root), in which every mount is made read-only again, keeping
# its other options. So whatever COMMAND writes anywhere else fails, and the
# machine is left as it was; the namespace ends with COMMAND.
# Usage: read_only.sh STAGE [WRITABLE...] -- COMMAND...
set -euo pipefail
if [ "${1-}" = --inside ]; then
    shift
    writable=()
    while [ "$1" != -- ]; do
        writable+=("$(realpath "$1")")
        shift
    done
    shift
    for path in "${writable[@]}"; do
        mount --bind "$path" "$path"
    done
    # Each mount's point, unescaped (mountinfo writes a space as \040), and
    # its own options; the writable paths' binds are left as they are.
    while read -r _ _ _ _ point options _; do
        point=$(printf '%b' "${point//\\/\\0}")
        for path in "${writable[@]}"; do
            [ "$point" != "$path" ] || continue 2
        done
        options=${options/#rw,/}
        options=${options/#rw/}
        [ -d "$point" ] || [ -f "$point" ] || continue
        mount -o "remount,bind,ro${options:+,$options}" "$point"
    done < <(tac /proc/self/mountinfo)
    exec "$@"
fi
stage=$1
shift
for path in "$@"; do
    [ "$path" != -- ] || break
    [ -e "$path" ] || : >"$path"
done
[ -d "$stage" ] || mkdir -p "$stage"
# The namespace's mounts must not reach the machine's: unshare makes them
# private, which needs / to be a mount, as it is not in a chroot; there they
# are left as they are, which holds only where none is shared already (as
# in a namespace of CI's own).
namespace=(unshare --mount --propagation private)
if [ "$(id -u)" != 0 ]; then
    namespace+=(--map-root-user)
elif ! mountpoint -q /; then
    if grep -q ' shared:' /proc/self/mountinfo; then
        echo "read_only: in a chroot whose mounts are shared, a namespace's would reach them" >&2
        exit 1
    fi
    namespace=(unshare --mount --propagation unchanged)
fi
exec "${namespace[@]}" bash "$0" --inside "$stage" "$@"
