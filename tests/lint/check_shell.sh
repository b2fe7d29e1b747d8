#!/usr/bin/env bash
# check_shell.sh SHELLCHECK SOURCE_DIR: fails, with shellcheck's findings,
# where a shell script of the tree at SOURCE_DIR has one; or where it finds
# no script at all. A script is a file named *.sh or *.bash, or one whose
# first line runs a shell (#!/bin/sh, #!/usr/bin/env bash, ...), whatever its
# name (.ci/run, a package's tests); a makefile (debian/rules) is not. Git's
# folder and build folders (those with a CMakeCache.txt) are not looked in.
# Each exception is a `# shellcheck disable=SC...` on the line it excepts,
# with its reason.
set -euo pipefail
shellcheck=$1
cd "$2"
scripts=()
while IFS= read -r -d '' file; do
    case "$file" in
    *.sh | *.bash) scripts+=("$file") ;;
    *) if head -n1 "$file" 2>/dev/null |
        grep -qE '^#![[:space:]]*(/usr)?/bin/(env[[:space:]]+)?(ba|da|k|z)?sh([[:space:]]|$)'; then
        scripts+=("$file")
    fi ;;
    esac
done < <(find . \( -name .git -o -type d -exec test -e '{}/CMakeCache.txt' \; \) -prune -o -type f -print0)
if [ ${#scripts[@]} -eq 0 ]; then
    echo "no shell script found under $2" >&2
    exit 1
fi
"$shellcheck" -x "${scripts[@]}"
echo "${#scripts[@]} shell scripts without a finding"
