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
cmake=$1
generator=$2
source=$3
work=$4
cache=$5
config=$6
suffix=${7-}

copies=yes
if [[ $generator == *Makefiles* && $work == *:* ]]; then
    copies=no
fi

# build FOLDER: copies the sources into FOLDER/src and builds them in
# FOLDER/src/build/run (or builds SOURCE_DIR in FOLDER/build/run), installed
# into FOLDER/prefix, where the programs stand under any generator: staged
# into FOLDER through DESTDIR, so that nothing lands outside it.
build() {
    local folder=$1 tree=$1/src run=$1/src/build/run
    if [ "$copies" = yes ]; then
        mkdir -p "$tree"
        find "$source" -maxdepth 1 -type f -exec cp -p {} "$tree" \;
        cp -Rp "$source/cmake" "$tree"
    else
        tree=$source
        run=$folder/build/run
        mkdir -p "$folder"
    fi
    if ! {
        "$cmake" -S "$tree" -B "$run" -G "$generator" -C "$cache" \
            -DCMAKE_BUILD_TYPE="$config" -DBUILD_TESTING=OFF &&
            { [ -z "${after-}" ] || wait_for_second_after "$after"; } &&
            "$cmake" --build "$run" --config "$config" &&
            DESTDIR=$folder "$cmake" --install "$run" --config "$config" --prefix /prefix
    } >"$folder.log" 2>&1; then
        cat "$folder.log" >&2
        echo "reproducible: building in $folder failed" >&2
        return 1
    fi
}

# wait_for_second_after SECONDS: returns once the clock has passed SECONDS.
wait_for_second_after() {
    while [ "$(date +%s)" -le "$1" ]; do
        sleep 0.1
    done
}

rm -rf "$work"
mkdir -p "$work"
first="$work/one"
second="$work/two and a space"
after=""
build "$first"
after=$(date +%s)
build "$second"

for program in "registru$suffix" "Salut$suffix"; do
    if ! cmp "$first/prefix/bin/$program" "$second/prefix/bin/$program"; then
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
