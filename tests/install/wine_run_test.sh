#!/usr/bin/env bash
# Writes the runner of Windows programs under wine, wine-run, for a prefix
# and home folder of its own in WORK_DIR (TOOLCHAIN run as a script, as
# configure writes the build's), and checks that it passes on what each
# PROGRAM, the file EXE, does, as the manual pages say it ends on Windows:
# - standard output on a file: the bytes of the file EXPECTED, status 0,
#   and nothing on standard error, wine's messages of the first run, which
#   makes the prefix, neither;
# - on a full device, on a pipe whose reader has gone, and closed: status 1,
#   and one line on standard error, "PROGRAM: write error: " and the
#   reason, with the CRLF that ends every line on Windows.
# Usage: wine_run_test.sh CMAKE TOOLCHAIN WORK_DIR [PROGRAM EXE EXPECTED]...
# shellcheck disable=SC2154 # arguments (harness/bounded.sh) assigns each name it is given
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../harness/bounded.sh
. "$(dirname "$0")/../harness/bounded.sh"
arguments cmake toolchain work -- "$@"
if ((${#rest[@]} == 0 || ${#rest[@]} % 3 != 0)); then
    echo "wine_run_test: no PROGRAM EXE EXPECTED, or one not whole" >&2
    exit 1
fi
rm -rf "$work"
mkdir -p "$work"
# Each run is bounded loosely in bytes, as the first writes wine's prefix.
"$cmake" -D REGISTRU_WINE_BUILD="$work" -P "$toolchain"
runner=$work/wine-run

# Each way standard output is given to the program: its name, the shell
# words that run "$@" so, the status, and the reason of the line on
# standard error ("" for none). In the last, a process of wine's prefix,
# as wine starts each (its environment), outlives wine's server, as one
# that wine was starting as it was ended would: wine-run must end it.
# shellcheck disable=SC2016 # the words are run by bash -c, with "$@" its own
ways=(
    'a file|exec "$@"|0|'
    'a full device|exec "$@" >/dev/full|1|No space left on device'
    'a pipe whose reader has gone|exec perl -e '\''pipe(my $r, my $w) or die "pipe: $!"; close $r;
        open(STDOUT, ">&", $w) or die "dup: $!"; close $w; exec @ARGV or die "exec: $!"'\'' "$@"|1|Invalid argument'
    'closed|exec "$@" >&-|1|Bad file descriptor'
    "a file, with a process of wine's left running|env WINEPREFIX='$work/wine-prefix' \
        WINELOADERNOEXEC=1 sleep 60 </dev/null >/dev/null 2>&1 & exec \"\$@\"|0|"
)
failed=0
while ((${#rest[@]} > 0)); do
    program=${rest[0]} exe=${rest[1]} expected=${rest[2]}
    rest=("${rest[@]:3}")
    for way in "${ways[@]}"; do
        IFS='|' read -r -d '' name how status reason < <(printf '%s\0' "$way") || true
        out=$work/out err=$work/err
        got=0
        bounded_program=$exe bounded 60 $((64 << 20)) "$out" "$err" \
            bash -c "$how" wine-run "$runner" "$exe" || got=$?
        want_out=/dev/null want_err=/dev/null
        [ "$status" != 0 ] || want_out=$expected
        if [ -n "$reason" ]; then
            want_err=$work/want-err
            printf '%s: write error: %s\r\n' "$program" "$reason" >"$want_err"
        fi
        if [ "$got" != "$status" ] || ! cmp -s "$out" "$want_out" || ! cmp -s "$err" "$want_err"; then
            echo "wine_run_test: $program, standard output on $name: status $got, as against" \
                "$status; its standard output, then its standard error, as against each's due:" >&2
            diff <(od -c "$out") <(od -c "$want_out") >&2 || true
            diff <(od -c "$err") <(od -c "$want_err") >&2 || true
            failed=1
        fi
    done
done
exit "$failed"
