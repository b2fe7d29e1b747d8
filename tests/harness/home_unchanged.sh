#!/usr/bin/env bash
# The caller's home, REGISTRU_CALLER_HOME, left as it was by the tests, which
# run with the build's own home and temporary folder: `before` stamps the
# start of a run of the suite, `after` fails, naming each, where an entry of
# the home, or of the folders where programs keep what they write for a
# user (~/.cache, ~/.config, ~/.local/share, ~/.local/state), was made or
# changed since. Entries that hold the build, BUILD, are not looked at.
# Usage: home_unchanged.sh before STAMP
#        home_unchanged.sh after STAMP BUILD
set -euo pipefail
home=${REGISTRU_CALLER_HOME-}
if [ "$1" = before ]; then
    : >"$2"
    exit 0
fi
stamp=$2
build=$(realpath -m "$3")
if [ -z "$home" ] || [ ! -d "$home" ]; then
    echo "no home of the caller to check (REGISTRU_CALLER_HOME=$home)"
    exit 0
fi
changed=()
for folder in "$home" "$home/.cache" "$home/.config" "$home/.local" "$home/.local/share" \
    "$home/.local/state"; do
    [ -d "$folder" ] || continue
    while IFS= read -r -d '' entry; do
        entry=$(realpath -m "$entry")
        case "$build/" in
        "$entry"/*) continue ;;
        esac
        changed+=("$entry")
    done < <(find "$folder" -mindepth 1 -maxdepth 1 -newer "$stamp" -print0)
done
if [ ${#changed[@]} -gt 0 ]; then
    echo "the caller's home, $home, was written during the tests:" >&2
    printf '  %s\n' "${changed[@]}" >&2
    exit 1
fi
echo "the caller's home, $home, is as it was"
