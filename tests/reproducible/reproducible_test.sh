#!/usr/bin/env bash
# Builds the programs twice, one build after the other, in CONFIG with
# GENERATOR and the settings of INIT_CACHE (the build's own compiler, flags
# and target), each from its own copy of the sources under WORK_DIR, one of
# whose paths holds a space, and each in build/run under its copy, as the
# README builds; then checks that the two builds' programs are the same
# bytes. Then the same again in ALSO (Debug, whose asserts name their source
# files), unless it is empty or CONFIG. The second build of each pair runs 398 days
# later: by SOURCE_DATE_EPOCH, which the compilers and CMake take for the
# date where it is set, and by the clock, faked for every process of the
# build by FAKETIME, libfaketime (Debian's faketime), preloaded. A path that
# reached a program, the time of its link or its date would tell them apart.
# Without FAKETIME ("") only SOURCE_DATE_EPOCH differs by days, and the
# clock by a second.
# The copy holds what a build of the programs alone reads: the files at the
# top of SOURCE_DIR, its cmake/ folder, and tests/expected/, whose texts
# name the programs.
# PROGRAMS are the programs' names, split at spaces. make cannot build sources whose
# path holds a ':', so under a Makefiles generator in such a folder both
# builds are of SOURCE_DIR itself, in folders of their own, and only the
# build folders' paths differ.
# Usage: reproducible_test.sh CMAKE GENERATOR SOURCE_DIR WORK_DIR INIT_CACHE CONFIG PROGRAMS
#        SUFFIX FAKETIME ALSO
# shellcheck disable=SC2154 # arguments (harness/bounded.sh) assigns each name it is given
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../harness/bounded.sh
. "$(dirname "$0")/../harness/bounded.sh"
arguments cmake generator source work cache config programs suffix? faketime? also? -- "$@"
read -r -a programs <<<"$programs"

copies=yes
if [[ $generator == *Makefiles* && $work == *:* ]]; then
    copies=no
fi

# build FOLDER CONFIG [LATER]: copies the sources into FOLDER/src and builds
# them in CONFIG in FOLDER/src/build/run, as the README builds, or builds
# SOURCE_DIR in FOLDER/build/run; with LATER, 398 days later; prints the
# folder that then holds the programs.
build() {
    local folder=$1 config=$2 tree=$1/src run=$1/src/build/run epoch=$now preload="" offset=""
    if [ -n "${3-}" ]; then
        epoch=$((now + 398 * 86400))
        if [ -n "$faketime" ]; then
            preload=$faketime
            offset=+398d
        else
            wait_for_second_after "$(date +%s)"
        fi
    fi
    if [ "$copies" = yes ]; then
        mkdir -p "$tree"
        find "$source" -maxdepth 1 -type f -exec cp -p {} "$tree" \;
        cp -Rp "$source/cmake" "$tree"
        if [ -d "$source/tests/expected" ]; then
            mkdir -p "$tree/tests"
            cp -Rp "$source/tests/expected" "$tree/tests"
        fi
    else
        tree=$source
        run=$folder/build/run
    fi
    mkdir -p "$(dirname "$run")"
    SOURCE_DATE_EPOCH=$epoch LD_PRELOAD=$preload FAKETIME=$offset \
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
now=$(date +%s)
# The faked clock must show in what the build runs, lest the dates not differ.
if [ -n "$faketime" ] &&
    (($(LD_PRELOAD=$faketime FAKETIME=+398d date +%s) < now + 397 * 86400)); then
    echo "reproducible: $faketime does not fake the clock of date(1)" >&2
    exit 1
fi
configs=("$config")
[ -z "$also" ] || [ "$also" = "$config" ] || configs+=("$also")
for each in "${configs[@]}"; do
    first=$(build "$work/$each/one" "$each")
    second=$(build "$work/$each/two and a space" "$each" later)
    for program in "${programs[@]/%/$suffix}"; do
        if ! cmp "$first/$program" "$second/$program"; then
            echo "reproducible: $program differs between $first and $second ($each)" >&2
            exit 1
        fi
    done
done
rm -rf "$work"
if [ "$copies" = yes ]; then
    from="two copies of the sources"
else
    from="the sources, in two build folders (make cannot build copies under a ':')"
fi
if [ -n "$faketime" ]; then
    when="398 days apart, by the clock and by SOURCE_DATE_EPOCH"
else
    when="398 days apart by SOURCE_DATE_EPOCH (faketime is not installed)"
fi
echo "${programs[*]/%/$suffix} (${configs[*]}): the same bytes from $from, built $when"
