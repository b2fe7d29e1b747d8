#!/usr/bin/env bash
# Installs the build's configuration CONFIG, each of its install COMPONENTS
# (a ;-list) in turn, into a prefix under WORK_DIR whose path holds a space,
# and checks that the prefix then holds the two programs and nothing else,
# folders included; that both run from there as built, through EMULATOR
# where one is given (a cross build's), registru printing what REPORT holds
# and Salut what GREETING holds; and that the README's uninstall, given each
# component's manifest, takes both away.
# Installing by component writes install_manifest_COMPONENT.txt, which is the
# test's alone and is removed, and leaves install_manifest.txt, which names
# what a user installed, untouched.
# SUFFIX is the programs' file name suffix: .exe on Windows, and none elsewhere.
# Usage: install_test.sh CMAKE BUILD_DIR CONFIG WORK_DIR SUFFIX REPORT GREETING COMPONENTS
#        [EMULATOR...]
set -euo pipefail
cmake=$1
build=$2
config=$3
work=$4
suffix=$5
report=$6
greeting=$7
IFS=';' read -r -a components <<<"$8"
shift 8
emulator=("$@")
# shellcheck source-path=SCRIPTDIR source=bounded.sh
. "$(dirname "$0")/bounded.sh"

if ((${#components[@]} == 0)); then
    echo "install_test: the build has no install component" >&2
    exit 1
fi
manifests=()
for component in "${components[@]}"; do
    manifests+=("$build/install_manifest_$component.txt")
done
trap 'rm -f "${manifests[@]}"' EXIT
rm -rf "$work"
prefix="$work/prefix dir"
mkdir -p "$prefix"

for component in "${components[@]}"; do
    "$cmake" --install "$build" --config "$config" --component "$component" \
        --prefix "$prefix" >"$work/install.log"
done

installed=$(cd "$prefix" && find . -mindepth 1 | LC_ALL=C sort)
expected=$(printf '%s\n' ./bin "./bin/Salut$suffix" "./bin/registru$suffix" | LC_ALL=C sort)
if [ "$installed" != "$expected" ]; then
    printf 'installed:\n%s\nexpected:\n%s\n' "$installed" "$expected" >&2
    exit 1
fi

# run NAME EXPECTED ARGS...: runs the installed NAME, which must print EXPECTED.
run() {
    local name=$1 expected=$2
    shift 2
    if ! bounded 10 $((1024 * 1024)) "$work/$name.out" "$work/$name.err" \
        "${emulator[@]}" "$prefix/bin/$name$suffix" "$@"; then
        cat "$work/$name.err" >&2
        echo "install_test: the installed $name failed" >&2
        exit 1
    fi
    cmp "$expected" "$work/$name.out"
}
run registru "$report" ignored arguments
run Salut "$greeting"

for manifest in "${manifests[@]}"; do
    xargs -d '\n' rm -- <"$manifest"
done
left=$(cd "$prefix" && find . -mindepth 1 ! -type d)
if [ -n "$left" ]; then
    printf 'the uninstall left:\n%s\n' "$left" >&2
    exit 1
fi
rm -rf "$work"
echo "installed bin/registru and bin/Salut alone; both print what they should; uninstalled"
