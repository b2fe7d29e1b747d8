#!/usr/bin/env bash
# Builds the programs twice, one build after the other, in CONFIG with
# GENERATOR and the settings of INIT_CACHE (the build's own compiler, flags
# and target), each from its own copy of the sources under WORK_DIR, one of
# whose paths holds a space, and each in build/run under its copy, as the
# README builds; then checks that the two builds' programs are the same
# bytes. A path that reached a program's debug information, or the time of
# its link, would tell them apart: the second build links in a later second
# than the first.
# The copy holds what a build of the programs alone reads: the files at the
# top of SOURCE_DIR and its cmake/ folder. make cannot build sources whose
# path holds a ':', so under a Makefiles generator in such a folder both
# builds are of SOURCE_DIR itself, in folders of their own, and only the
# build folders' paths differ.
# Usage: reproducible_test.sh CMAKE GENERATOR SOURCE_DIR WORK_DIR INIT_CACHE CONFIG SUFFIX
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../harness/bounded.sh
. "$(dirname "$0")/../harness/bounded.sh"
arguments cmake generator source work cache config suffix? -- "$@"

copies=yes
if [[ $generator == *Makefiles* && $work == *:* ]]; then
    copies=no
fi

# build FOLDER: copies the sources into FOLDER/src and builds them in
# FOLDER/src/build/run, as the README builds, or builds SOURCE_DIR in
# FOLDER/build/run; prints the folder that then holds the programs.
build() {
    local folder=$1 tree=$1/src run=$1/src/build/run
    if [ "$copies" = yes ]; then
        mkdir -p "$tree"
        find "$source" -maxdepth 1 -type f -exec cp -p {} "$tree" \;
        cp -Rp "$source/cmake" "$tree"
    else
        tree=$source
        run=$folder/build/run
    fi
    mkdir -p "$(dirname "$run")"
    sub_build "$cmake" "$generator" "$cache" "$tree" "$run" "$config" >&2 || return 1
    echo "$run/prefix/bin"
}

# wait_for_second_after SECONDS: returns once the clock has passed SECONDS.
wait_for_second_after() {
    while [ "$(date +%s)" -le "$1" ]; do
        sleep 0.1
    done
}

rm -rf "$work"
mkdir -p "$work"
first=$(build "$work/one")
# The second build links in a later second than the first.
wait_for_second_after "$(date +%s)"
second=$(build "$work/two and a space")

for program in "registru$suffix" "Salut$suffix"; do
    if ! cmp "$first/$program" "$second/$program"; then
        echo "reproducible: $program differs between $first and $second" >&2
        exit 1
    fi
done
rm -rf "$work"
if [ "$copies" = yes ]; then
    from="two copies of the sources"
else
    from="the sources, in two build folders (make cannot build copies under a ':')"
fi
echo "registru$suffix and Salut$suffix: the same bytes from $from, built in two seconds"
