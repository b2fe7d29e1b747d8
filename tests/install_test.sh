#!/usr/bin/env bash
# Installs a build into a fresh prefix and checks that it holds the two
# programs and nothing else, and that both run from there as built, through
# EMULATOR where one is given (a cross build's).
# Usage: install_test.sh CMAKE BUILD_DIR [EMULATOR...]
set -euo pipefail
cmake=$1
build=$2
shift 2
emulator=("$@")

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

installed=$(cd "$prefix" && find . -type f -o -type l | sort)
expected=$(printf '%s\n' ./bin/Salut ./bin/registru)
if [ "$installed" != "$expected" ]; then
    printf 'installed:\n%s\nexpected:\n%s\n' "$installed" "$expected" >&2
    exit 1
fi

"${emulator[@]}" "$prefix/bin/registru" ignored arguments >"$prefix/registru.out"
printf '1\n177.2\n354.4\n485.3\n485.3\n' | cmp - "$prefix/registru.out"
"${emulator[@]}" "$prefix/bin/Salut" >"$prefix/Salut.out"
printf 'Hello world' | cmp - "$prefix/Salut.out"
echo "installed bin/registru and bin/Salut; both print what they should"
