#!/usr/bin/env bash
# Installs a build into a fresh prefix and checks that it holds the two
# programs and nothing else, and that both run from there as built.
# Usage: install_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

installed=$(cd "$prefix" && find . -type f -o -type l | sort)
expected=$(printf '%s\n' ./bin/Salut ./bin/registru)
if [ "$installed" != "$expected" ]; then
    printf 'installed:\n%s\nexpected:\n%s\n' "$installed" "$expected" >&2
    exit 1
fi

"$prefix/bin/registru" ignored arguments >"$prefix/registru.out"
printf '1\n177.2\n354.4\n485.3\n485.3\n' | cmp - "$prefix/registru.out"
"$prefix/bin/Salut" >"$prefix/Salut.out"
printf 'Hello world' | cmp - "$prefix/Salut.out"
echo "installed bin/registru and bin/Salut; both print what they should"
