#!/usr/bin/env bash
# Installs a build into a fresh prefix and checks that it holds the two
# programs and nothing else, and that both run from there as built, through
# EMULATOR where one is given (a cross build's): registru printing REPORT.
# The build's install manifest, which names what a user installed from it,
# is left as it was found.
# Usage: install_test.sh CMAKE BUILD_DIR REPORT [EMULATOR...]
set -euo pipefail
cmake=$1
build=$2
report=$3
shift 3
emulator=("$@")

prefix=$(mktemp -d)
manifest=$build/install_manifest.txt
if [ -e "$manifest" ]; then
    cp -p "$manifest" "$prefix.manifest"
    trap 'mv -f "$prefix.manifest" "$manifest"; rm -rf "$prefix"' EXIT
else
    trap 'rm -f "$manifest"; rm -rf "$prefix"' EXIT
fi
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

installed=$(cd "$prefix" && find . -type f -o -type l | sort)
expected=$(printf '%s\n' ./bin/Salut ./bin/registru)
if [ "$installed" != "$expected" ]; then
    printf 'installed:\n%s\nexpected:\n%s\n' "$installed" "$expected" >&2
    exit 1
fi

"${emulator[@]}" "$prefix/bin/registru" ignored arguments >"$prefix/registru.out"
cmp "$report" "$prefix/registru.out"
"${emulator[@]}" "$prefix/bin/Salut" >"$prefix/Salut.out"
printf 'Hello world' | cmp - "$prefix/Salut.out"
echo "installed bin/registru and bin/Salut; both print what they should"
