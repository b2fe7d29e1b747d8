# shellcheck shell=bash
# Sourced by the tests' scripts: runs a program the way every test runs one,
# bounded in time and in bytes, and builds the project's sub-builds.

# bounded SECONDS BYTES OUT ERR COMMAND...: runs COMMAND with its standard
# input from /dev/null, its standard output into the file OUT and its standard
# error into ERR, and returns its exit status. It is killed once it has run
# for SECONDS, or written past BYTES to any file; either way the status is not
# 0 and a line on standard error says why; a program still running 2 s after
# it was told to stop is killed. It leaves no core file.
bounded() {
    local seconds=$1 bytes=$2 out=$3 err=$4 status=0
    shift 4
    (
        ulimit -c 0 -f $(((bytes + 1023) / 1024))
        exec timeout --kill-after=2 "$seconds" "$@" </dev/null >"$out" 2>"$err"
    ) || status=$?
    case $status in
        124) echo "$*: still running after $seconds s, stopped" >&2 ;;
        137) echo "$*: killed by SIGKILL, after $seconds s or from outside" >&2 ;;
        153) echo "$*: wrote past $bytes bytes to a file, killed" >&2 ;;
    esac
    return $status
}

# sub_build CMAKE GENERATOR CACHE SOURCE BUILD: configures SOURCE into BUILD
# with GENERATOR and the settings in the initial cache CACHE, in Release and
# without tests, builds it and installs it into BUILD/prefix, where its
# programs stand under any generator. On failure it prints the log and fails.
sub_build() {
    local cmake=$1 generator=$2 cache=$3 source=$4 build=$5
    if ! {
        "$cmake" -S "$source" -B "$build" -G "$generator" -C "$cache" \
            -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
            "$cmake" --build "$build" --config Release &&
            "$cmake" --install "$build" --config Release --prefix "$build/prefix"
    } >"$build.log" 2>&1; then
        cat "$build.log" >&2
        echo "building $source with $cache failed" >&2
        return 1
    fi
}
