#!/usr/bin/env bash
# Makes the build's .tar.gz with COMMAND... -B FOLDER (CPack, as the build's
# `tarball` target makes it) into a FOLDER under WORK_DIR, or with
# `--archive FILE` takes FILE, one made already (the package gate's), and
# checks that
# - it is the one archive made, named NAME.tar.gz, its entries under NAME/;
# - its NOTICES hold the licences of what the programs link: the C library's
#   LGPL, and the GPL with the runtime library exception of the C++ one;
# - each PROGRAM of it is a static program: an ELF file with no program
#   interpreter and no library it needs, RELRO, and of the kind its link
#   says, LINK: a position-independent one, bound at once, for -static-pie;
#   a plain executable for -static; read with READELF; and it keeps the note
#   that names the oldest Linux its C library starts on, which the README
#   sends a user to;
# - each runs alone in a root that holds the unpacked archive and nothing
#   else, no C library, no loader, no /dev, in an empty environment: on this
#   machine's kernel by chroot, as root or in a user namespace (unshare), or
#   through RUNNER, an emulator run from outside the root with the program's
#   path in it and no folder of libraries; and prints what EXPECTED_DIR/PROGRAM.txt
#   holds, nothing on standard error, and exits with status 0. RUNNER is
#   `native`, the emulator's path, or `none`, where nothing of the build runs
#   here: the program is then checked and not run.
# With PROGRAM=PATH, PATH is put in the unpacked PROGRAM's place first: a
# program known to be bad, for the check to fail (a dynamic one).
# CPack's install of the build BUILD_DIR writes there, its
# install_manifest.txt among what it writes, which names what a user
# installed from it: it is put back as it was.
# Usage: static_test.sh WORK_DIR BUILD_DIR NAME READELF LINK RUNNER EXPECTED_DIR
#        PROGRAM[=PATH]... -- COMMAND...
# shellcheck disable=SC2154 # arguments (harness/bounded.sh) assigns each name it is given
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../harness/bounded.sh
. "$(dirname "$0")/../harness/bounded.sh"
arguments work build name readelf link runner expected -- "$@"
programs=()
while ((${#rest[@]} > 0)) && [ "${rest[0]}" != -- ]; do
    programs+=("${rest[0]}")
    rest=("${rest[@]:1}")
done
if ((${#rest[@]} < 2 || ${#programs[@]} == 0)); then
    echo "static_test: no PROGRAM, or no COMMAND after --" >&2
    exit 2
fi
command=("${rest[@]:1}")

rm -rf "$work"
mkdir -p "$work/made" "$work/root"
manifest=$build/install_manifest.txt
if [ -e "$manifest" ]; then
    cp -p "$manifest" "$work/install_manifest.txt"
    trap 'cp -p "$work/install_manifest.txt" "$manifest"' EXIT
else
    trap 'rm -f "$manifest"' EXIT
fi
if [ "${command[0]}" = --archive ]; then
    cp "${command[1]}" "$work/made"
elif ! bounded_writable=$build bounded 60 $((64 * 1024 * 1024)) "$work/made.out" \
    "$work/made.err" "${command[@]}" -B "$work/made"; then
    cat "$work/made.out" "$work/made.err" >&2
    echo "static_test: the .tar.gz was not made: ${command[*]}" >&2
    exit 1
fi
archives=("$work"/made/*.tar.gz)
if [ "${archives[*]}" != "$work/made/$name.tar.gz" ]; then
    echo "static_test: made ${archives[*]##*/}, not $name.tar.gz alone" >&2
    exit 1
fi
outside=$(tar -tzf "${archives[0]}" | grep -v "^$name/" || true)
if [ -n "$outside" ]; then
    echo "static_test: $name.tar.gz holds entries outside $name/:"$'\n'"$outside" >&2
    exit 1
fi
tar -xzf "${archives[0]}" -C "$work/root"
if [ "$(ls -A "$work/root")" != "$name" ]; then
    echo "static_test: the root holds more than $name/: $(ls -A "$work/root")" >&2
    exit 1
fi

failed=0
fail() {
    echo "static_test: $*" >&2
    failed=1
}
notices=("$work/root/$name"/share/doc/*/NOTICES)
for licence in 'GNU LESSER GENERAL PUBLIC LICENSE' 'GNU GENERAL PUBLIC LICENSE' \
    'GCC RUNTIME LIBRARY EXCEPTION'; do
    grep -qF "$licence" "${notices[0]}" 2>/dev/null ||
        fail "$name.tar.gz holds no share/doc/*/NOTICES with the $licence"
done
for entry in "${programs[@]}"; do
    program=${entry%%=*}
    path=/$name/bin/$program
    file=$work/root$path
    if [ ! -f "$file" ]; then
        fail "$name.tar.gz holds no bin/$program"
        continue
    fi
    if [ "$entry" != "$program" ]; then
        cp "${entry#*=}" "$file"
    fi

    headers=$("$readelf" -h -l -d -n -W "$file" 2>&1) || {
        fail "$program: not an ELF file: $headers"
        continue
    }
    ! grep -q 'Requesting program interpreter' <<<"$headers" ||
        fail "$program asks for a program interpreter, a loader that the root does not hold:" \
            "$(grep -o 'program interpreter: [^]]*' <<<"$headers")"
    ! grep -q '(NEEDED)' <<<"$headers" ||
        fail "$program needs libraries:" "$(grep -o 'Shared library: \[.*\]' <<<"$headers")"
    grep -q '^ *GNU_RELRO ' <<<"$headers" || fail "$program has no RELRO segment"
    grep -q 'NT_GNU_ABI_TAG' <<<"$headers" ||
        fail "$program has no note of the oldest Linux it starts on (NT_GNU_ABI_TAG)"
    type=$(awk '$1 == "Type:" { print $2 }' <<<"$headers")
    if [ "$link" = -static-pie ]; then
        [ "$type" = DYN ] || fail "$program is not position-independent (-static-pie): type $type"
        grep -Eq '\((FLAGS|FLAGS_1)\) .*\bNOW\b' <<<"$headers" ||
            fail "$program is not bound at once (-z now)"
    elif [ "$type" != EXEC ]; then
        fail "$program is not a plain static executable (-static): type $type"
    fi

    [ "$runner" != none ] || continue
    if [ "$runner" = native ]; then
        # chroot as root; otherwise as root in a user namespace of its own,
        # which a process already in a chroot cannot make.
        run=("$(command -v chroot)" "$work/root" "$path")
        [ "$(id -u)" -eq 0 ] || run=("$(command -v unshare)" --user --map-root-user "${run[@]}")
    else
        run=("$runner" "$work/root$path")
    fi
    status=0
    bounded_program=$file bounded 20 $((1024 * 1024)) "$work/$program.out" "$work/$program.err" \
        env -i "${run[@]}" || status=$?
    if ((status != 0)); then
        fail "$program, alone in the root: exit status $status:" \
            "$(head -c 2000 "$work/$program.err")"
    elif ! cmp -s "$expected/$program.txt" "$work/$program.out"; then
        fail "$program, alone in the root, printed:"$'\n'"$(head -c 2000 "$work/$program.out")"
    elif [ -s "$work/$program.err" ]; then
        fail "$program, alone in the root, wrote on standard error:" \
            "$(head -c 2000 "$work/$program.err")"
    fi
done
if ((failed == 0)); then
    cp -p "$work/install_manifest.txt" "$manifest" 2>/dev/null || rm -f "$manifest"
    trap - EXIT
    rm -rf "$work"
fi
exit $failed
