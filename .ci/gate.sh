# shellcheck shell=bash
# How a gate is run, and which run after others: for run and releases,
# which source this file.

# run_gate LOG TITLE GATE: runs GATE, its workflow preset from scratch, or,
# for package, the package gate (package); its output into LOG under the
# line "== TITLE"; and adds to LOG whether it passed, in how long, with its
# CPU time (user and system, of every process it waited for), and how long
# since the calling shell started. Returns GATE's status.
run_gate() {
    local log=$1 title=$2 gate=$3 start=$SECONDS status=0 cpu TIMEFORMAT='%0U + %0S'
    { time {
        echo "== $title"
        if [ "$gate" = package ]; then
            bash .ci/package
        else
            cmake --workflow --fresh --preset "$gate"
        fi
    } >"$log" 2>&1; } 2>"$log.cpu" || status=$?
    cpu=$(($(cat "$log.cpu")))
    if ((status == 0)); then
        echo "== $title: passed in $((SECONDS - start)) s ($cpu s of CPU), at $SECONDS s" >>"$log"
    else
        echo "== $title: failed after $((SECONDS - start)) s ($cpu s of CPU), at $SECONDS s" >>"$log"
    fi
    return "$status"
}

# What a gate needs done before it: package uses windows' wine prefix. A
# gate with one here runs after it, in its chain.
declare -gA after=([package]=windows)
# gate_chains GATE...: the chains the GATEs run in, one a line, each a list
# of gates in one word: each gate that another runs after heads a chain of
# its own, which holds it and what runs after it (named here or not); these
# come first, being the longest; then each other gate, alone.
gate_chains() {
    local gate follower followers chains=()
    for gate; do
        followers=()
        for follower in "${!after[@]}"; do
            [ "${after[$follower]}" != "$gate" ] || followers+=("$follower")
        done
        ((${#followers[@]} == 0)) || chains+=("$gate ${followers[*]}")
    done
    for gate; do
        [[ " ${chains[*]} " = *" $gate "* ]] || chains+=("$gate")
    done
    printf '%s\n' "${chains[@]}"
}
