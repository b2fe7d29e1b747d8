#!/usr/bin/env bash
# Builds the programs alone, without tests (sub_build's BUILD_TESTING=OFF),
# from SOURCE_DIR in CONFIG with GENERATOR and the settings of INIT_CACHE
# (the build's own compiler, flags and target) in WORK_DIR, and checks that
# they are the same bytes as the build's own programs in BUILT_DIR, which it
# built with its tests: nothing of the tests reaches the programs.
# PROGRAMS are the programs' names, split at spaces.
# Usage: without_tests.sh CMAKE GENERATOR SOURCE_DIR WORK_DIR INIT_CACHE CONFIG BUILT_DIR PROGRAMS
#        SUFFIX
# shellcheck disable=SC2154 # arguments (harness/bounded.sh) assigns each name it is given
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../harness/bounded.sh
. "$(dirname "$0")/../harness/bounded.sh"
arguments cmake generator source work cache config built programs suffix? -- "$@"
read -r -a programs <<<"$programs"

rm -rf "$work"
mkdir -p "$work"
sub_build "$cmake" "$generator" "$cache" "$source" "$work/run" "$config"
for program in "${programs[@]/%/$suffix}"; do
    if ! cmp "$built/$program" "$work/run/prefix/bin/$program"; then
        echo "without_tests: $program differs between the build, with its tests, and a" \
            "build of the programs alone ($config)" >&2
        exit 1
    fi
done
rm -rf "$work"
echo "${programs[*]/%/$suffix} ($config): the same bytes with the tests and without"
