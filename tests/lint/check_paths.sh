#!/usr/bin/env bash
# check_paths.sh SOURCE_DIR: fails, naming each, where a document, script,
# CMake file or source of the tree at SOURCE_DIR names a path of the tree
# (one under tests/, cmake/, bench/, packaging/ or .ci/) that does not exist,
# from the top of the tree or from the file's own folder.
# A path with a part in capitals (tests/faults/GATE.patch) stands for any,
# and a build folder's path (build/...) for what a build makes.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../harness/bounded.sh
source "$(dirname "$0")/../harness/bounded.sh"
arguments source -- "$@"
cd "$source"
files=(*.md *.h *.cpp CMakeLists.txt CMakePresets.json .ci/*)
while IFS= read -r -d '' file; do
    files+=("$file")
done < <(find cmake tests bench packaging -type f -print0 2>/dev/null)
missing=$(
    LC_ALL=C grep -oHE '(^|[^A-Za-z0-9_./-])(tests|cmake|bench|packaging|\.ci)/[A-Za-z0-9_.*/-]*[A-Za-z0-9_*]' \
        "${files[@]}" |
        sed -E 's/^([^:]+):[^A-Za-z.]?/\1 /' | LC_ALL=C sort -u |
        while read -r file path; do
            [[ ! $path =~ (^|/)[A-Z][A-Z_]*(/|\.|$) ]] || continue
            compgen -G "$path" >/dev/null || compgen -G "$(dirname "$file")/$path" >/dev/null ||
                echo "$file names $path, which does not exist"
        done
)
if [ -n "$missing" ]; then
    echo "$missing" >&2
    exit 1
fi
