#!/usr/bin/env bash
# Installs the build's configuration CONFIG with --strip, each of its install
# components in turn, the ;-list that the file COMPONENTS holds, staged
# through DESTDIR into a prefix under WORK_DIR whose path holds a space, and
# checks that
# - nothing is written outside the stage: with CONFINE read-only, each
#   install runs where the whole machine is read-only but the stage and its
#   manifest (read_only.sh), so that a rule whose path was expanded at
#   configure time, or an absolute one, fails rather than lands on the
#   machine; with CONFINE none (where no mount namespace can be had, as
#   configure says), only the folder around the stage is looked at;
# - nothing lands outside the stage: not in the unstaged prefix, which an
#   install step that ignores DESTDIR writes into, nor beside the stage;
# - nothing lands in the stage outside the prefix;
# - the prefix then holds what SOURCE_DIR/cmake/installed-files.txt lists
#   for the system, with its modes, and nothing else, folders included;
# - the programs are stripped, as the ones in BUILT_DIR are not, and on
#   Windows are console programs with a version resource, which is what
#   OBJDUMP reads;
# - on Windows the texts beside bin/ end each line with CRLF and are ASCII
#   or begin with a UTF-8 byte-order mark, and
#   LICENSE.txt is SOURCE_DIR's LICENSE;
# - on Linux the pages are the tree's, under SOURCE_DIR, with the release's
#   date and version in their .TH line, compressed with neither a time nor a
#   name in their gzip header;
# - each PROGRAM runs from there, given arguments that it ignores, through
#   EMULATOR where one is given (a cross build's), printing what EXPECTED
#   holds;
# - the README's uninstall, given each component's manifest with the stage
#   before each path, takes all away.
# Installing by component writes install_manifest_COMPONENT.txt, which is the
# test's alone and is removed, and leaves install_manifest.txt, which names
# what a user installed, untouched.
# SUFFIX is the programs' file name suffix: .exe on Windows, and none elsewhere.
# Usage: install_test.sh CMAKE BUILD_DIR CONFIG WORK_DIR OBJDUMP SOURCE_DIR BUILT_DIR SUFFIX
#        COMPONENTS CONFINE PROGRAM=EXPECTED... -- [EMULATOR...]
# shellcheck disable=SC2154 # arguments (harness/bounded.sh) assigns each name it is given
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../harness/bounded.sh
. "$(dirname "$0")/../harness/bounded.sh"
arguments cmake build config work objdump source built suffix components confine -- "$@"
IFS=';' read -r -a components <"$components"
programs=()
while ((${#rest[@]} > 0)) && [ "${rest[0]}" != -- ]; do
    programs+=("${rest[0]}")
    rest=("${rest[@]:1}")
done
if ((${#rest[@]} == 0 || ${#programs[@]} == 0)); then
    echo "install_test: no PROGRAM=EXPECTED, or no -- after them" >&2
    exit 1
fi
emulator=("${rest[@]:1}")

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
stage="$work/stage"
prefix="$work/prefix dir"
mkdir -p "$stage"

if [ "$confine" != read-only ] && [ "$confine" != none ]; then
    echo "install_test: CONFINE is read-only or none, not $confine" >&2
    exit 1
fi
for component in "${components[@]}"; do
    manifest=$build/install_manifest_$component.txt
    confined=()
    [ "$confine" = none ] || confined=(bash "$(dirname "$0")/read_only.sh" "$stage" "$manifest" --)
    "${confined[@]}" env DESTDIR="$stage" "$cmake" --install "$build" --config "$config" \
        --component "$component" --prefix "$prefix" --strip >"$work/install.log"
done

# An install step that ignores DESTDIR writes into the prefix itself.
beside=$(cd "$work" && find . -mindepth 1 -maxdepth 1 ! -name stage ! -name install.log)
if [ -n "$beside" ]; then
    printf 'the install wrote outside its stage %s:\n%s\n' "$stage" "$beside" >&2
    exit 1
fi
# What the stage holds outside the prefix, but the folders that lead to it.
outside=$(cd "$stage" && find . -mindepth 1 | while IFS= read -r path; do
    case ${path#.} in
        "$prefix" | "$prefix"/*) ;;
        *) [[ -d $path && $prefix/ == "${path#.}"/* ]] || echo "${path#.}" ;;
    esac
done)
if [ -n "$outside" ]; then
    printf 'the install put, outside its prefix %s:\n%s\n' "$prefix" "$outside" >&2
    exit 1
fi
root=$stage$prefix

# Each path and its mode, as installed-files.txt lists them: a folder's
# path ends in "/".
system=linux
[ "$suffix" != .exe ] || system=windows
expected=$(awk -v wanted="$system" '$1 == wanted { print $3, $2 }' \
    "$source/cmake/installed-files.txt" | LC_ALL=C sort)
if [ -z "$expected" ]; then
    echo "install_test: installed-files.txt lists nothing for $system" >&2
    exit 1
fi
installed=$(cd "$root" &&
    find . -mindepth 1 \( -type d -printf '%P/ %#m\n' \) -o -printf '%P %#m\n' | LC_ALL=C sort)
if [ "$installed" != "$expected" ]; then
    printf 'installed:\n%s\nexpected:\n%s\n' "$installed" "$expected" >&2
    exit 1
fi

# stripped FILE: succeeds if OBJDUMP finds no symbol table and no debug
# section in FILE; fails, saying so, if it cannot read it.
stripped() {
    local table headers
    if ! table=$("$objdump" -t "$1") || ! headers=$("$objdump" -h "$1"); then
        echo "install_test: $objdump cannot read $1" >&2
        exit 1
    fi
    # The lines after the table's title, which GNU objdump makes "no symbols"
    # for an empty table and llvm-objdump leaves out.
    symbols=$(awk 'listed && NF && $0 != "no symbols" { n++ } /^SYMBOL TABLE:/ { listed = 1 }
        END { print listed ? n + 0 : "none" }' <<<"$table")
    if [ "$symbols" = none ]; then
        echo "install_test: $objdump -t shows no symbol table for $1" >&2
        exit 1
    fi
    [ "$symbols" = 0 ] && ! grep -q ' \.debug' <<<"$headers"
}
for run in "${programs[@]}"; do
    program=${run%%=*}$suffix
    if stripped "$built/$program"; then
        echo "install_test: the built $program has no symbols: nothing to see stripped" >&2
        exit 1
    fi
    if ! stripped "$root/bin/$program"; then
        echo "install_test: --strip left symbols or debug sections in $program" >&2
        exit 1
    fi
    if [ "$suffix" = .exe ]; then
        subsystem=$("$objdump" -p "$root/bin/$program" | grep '^Subsystem[[:space:]]' || true)
        if [[ $subsystem != *"(Windows CUI)" ]]; then
            echo "install_test: $program is not a console program: '$subsystem'" >&2
            exit 1
        fi
        if ! "$objdump" -h "$root/bin/$program" | grep -q ' \.rsrc '; then
            echo "install_test: $program has no resource section, for its version" >&2
            exit 1
        fi
    fi
done

if [ "$suffix" = .exe ]; then
    for text in "$root"/*.txt; do
        if [ ! -s "$text" ] || grep -qv $'\r$' "$text"; then
            echo "install_test: $text is empty, or has a line that does not end with CRLF" >&2
            exit 1
        fi
        # A text that is not ASCII is shown rightly by a Windows editor only
        # when a UTF-8 byte-order mark says what it is.
        if [ "$(head -c3 "$text" | od -An -tx1 | tr -d ' \n')" != efbbbf ] &&
            [ -n "$(LC_ALL=C tr -d '\000-\177' <"$text" | head -c1)" ]; then
            echo "install_test: $text is neither ASCII nor marked as UTF-8" >&2
            exit 1
        fi
    done
    tr -d '\r' <"$root/LICENSE.txt" | cmp - "$source/LICENSE"
fi

if [ "$suffix" != .exe ]; then
    for run in "${programs[@]}"; do
        page=${run%%=*}.1
        file=$root/share/man/man1/$page.gz
        # Bytes 4 to 8 hold the time, byte 3 the flags: a name would be 0x08.
        header=$(od -An -tx1 -N8 "$file" | tr -d ' \n')
        if [ "$header" != 1f8b080000000000 ]; then
            echo "install_test: $page.gz: gzip header $header, not one with no time or name" >&2
            exit 1
        fi
        # The page as it stands in the tree but for its first line, the .TH,
        # which names the date and the version.
        gzip -dc "$file" >"$work/$page"
        th=$(head -n 1 "$work/$page")
        date='[0-9]{4}-[0-9]{2}-[0-9]{2}' version='[0-9]+\.[0-9]+\.[0-9]+'
        if ! grep -Eqx "\\.TH [A-Z]+ 1 $date \"registru $version\" \"User Commands\"" <<<"$th"; then
            echo "install_test: $page: not a .TH with the date and version: $th" >&2
            exit 1
        fi
        cmp <(tail -n +2 "$work/$page") <(tail -n +2 "$source/$page")
    done
fi

# run NAME EXPECTED ARGS...: runs the installed NAME, which must print EXPECTED.
run() {
    local name=$1 expected=$2 status=0
    shift 2
    # A native run takes a fraction of a second; one under an emulator more.
    bounded_program=$root/bin/$name$suffix bounded $((${#emulator[@]} ? 10 : 5)) $((1024 * 1024)) \
        "$work/$name.out" "$work/$name.err" \
        "${emulator[@]}" "$root/bin/$name$suffix" "$@" || status=$?
    if ((status != 0)); then
        cat "$work/$name.err" >&2
        echo "install_test: the installed $name failed, with status $status" >&2
        exit 1
    fi
    if ! cmp -s "$expected" "$work/$name.out"; then
        echo "install_test: the installed $name does not print what $expected holds" >&2
        exit 1
    fi
}
for program in "${programs[@]}"; do
    run "${program%%=*}" "${program#*=}" ignored arguments
done

# The README's uninstall, with each path under the stage: a manifest names
# the paths the files will have once the stage is in place.
for manifest in "${manifests[@]}"; do
    while IFS= read -r path || [ -n "$path" ]; do
        rm -- "$stage$path"
    done <"$manifest"
done
left=$(cd "$stage" && find . -mindepth 1 ! -type d)
if [ -n "$left" ]; then
    printf 'the uninstall left:\n%s\n' "$left" >&2
    exit 1
fi
rm -rf "$work"
# shellcheck disable=SC2086 # the paths, on one line
echo "installed within the stage and its prefix, with their modes, and stripped:" $expected \
    "; both programs print what they should; uninstalled"
