#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Benchmark, not a test: the peak resident memory of the built program on
# input with no break position at all (one endless value; one endless run
# of letters outside values), at 1 MiB and at 1 GiB, and on every record of
# the corpus folder joined into one input. The memory should stay flat (the
# same within 1 MiB at both sizes) and under 4 MiB.
# Usage: bench/memory.sh [PATH-TO-SGFREFLOW [CORPUS-FOLDER]]
# BIG=bytes changes the size of the large inputs (1 GiB by default).
. "$(dirname "$0")/checks.sh"
prog=${1:-$here/../build/sgfreflow}
corpus=${2:-$corpus}
big=${BIG:-1073741824}
small=1048576
make_work

if [ ! -x "$prog" ]; then
    echo "memory.sh: no program at $prog; build it first" >&2
    exit 1
fi

# peak FILE COMMAND...: runs COMMAND with the standard input and output
# given to this function and writes its peak resident set size in KiB to
# FILE; the status is the command's. Uses GNU time when there is one, else
# a small wrapper around getrusage.
if [ -x /usr/bin/time ] && /usr/bin/time -f %M -o "$work/probe" true 2>/dev/null; then
    peak() {
        local file=$1
        shift
        /usr/bin/time -f %M -o "$file" "$@"
    }
else
    cat >"$work/peak.c" <<'C'
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
int main(int argc, char** argv)
{
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    struct rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    FILE* f = fopen(argv[1], "w");
    fprintf(f, "%ld\n", usage.ru_maxrss);
    fclose(f);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
C
    cc -O2 -o "$work/peak" "$work/peak.c" || { echo "memory.sh: no way to measure memory" >&2; exit 1; }
    peak() { "$work/peak" "$@"; }
fi

# Generators: SIZE bytes of input with no break position past the start.
endless_value() { printf '(;C['; head -c "$(($1 - 4))" /dev/zero | tr '\0' x; }
endless_letters() { printf '(;'; head -c "$(($1 - 2))" /dev/zero | tr '\0' A; }
corpus_joined() { find "$corpus" -type f -iname '*.sgf' -print0 | sort -z | xargs -0 cat; }

# measure NAME SIZE GENERATOR [ARG]: runs the program on what GENERATOR
# writes (SIZE bytes) and prints a row of the table.
measure() {
    local name=$1 in=$2
    shift 2
    local start=$SECONDS
    "$@" | peak "$work/rss" "$prog" 2>"$work/err" | wc -c >"$work/out"
    local status=${PIPESTATUS[1]}
    if [ "$status" != 0 ] || [ -s "$work/err" ]; then
        echo "memory.sh: $name: status $status, standard error:" >&2
        od -c "$work/err" | head -5 >&2
    fi
    local kib
    kib=$(tail -n 1 "$work/rss")
    printf '%-34s %12s %12s %10s KiB %6ss\n' "$name" "$in" "$(cat "$work/out")" "$kib" \
        $((SECONDS - start))
    echo "$kib" >"$work/kib.$name"
}

printf '%-34s %12s %12s %14s %7s\n' "input" "bytes in" "bytes out" "peak resident" "time"
measure "empty" 0 true
measure "endless value, 1 MiB" $small endless_value $small
measure "endless value, big" "$big" endless_value "$big"
measure "endless letters, 1 MiB" $small endless_letters $small
measure "endless letters, big" "$big" endless_letters "$big"
if [ -d "$corpus" ]; then
    measure "corpus joined" "$(corpus_joined | wc -c)" corpus_joined
else
    echo "(no corpus folder at $corpus)"
fi

for kind in "endless value" "endless letters"; do
    a=$(cat "$work/kib.$kind, 1 MiB")
    b=$(cat "$work/kib.$kind, big")
    echo "$kind: big minus 1 MiB = $((b - a)) KiB"
done
