#!/usr/bin/env bash
# Float programs against Python 3 and Lua 5.4, timed the way the shared
# benchmark suite times its programs.
#
# Usage: bench/kesr/olc.sh [path-to-sirav-rs]   (default: build/sirav-rs)
#
# Every program NAME of this folder is NAME.srv, NAME.py and NAME.lua. Each
# is first run once per language and the three standard outputs must be
# byte-identical; then hyperfine times each (no shell, one warm-up, five
# runs) and the table shows the medians and the ratios.
#
# Environment (all optional):
#   PYTHON, LUA      the interpreters (default python3, lua5.4)
#   BENCH_ONLY       program names to run (default: every NAME.srv here)
#   BENCH_RUNS       timed runs per command (default 5)
#   BENCH_WARMUP     untimed warm-up runs per command (default 1)
#   BENCH_AGAC=1     also time the tree walker (SIRAV_VM=0), a column of its own
#
# Exit status: 0 when every output matched, 1 on a mismatch or a failed run,
# 2 on a setup error.

set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

sirav=${1:-$root/build/sirav-rs}
if [ ! -x "$sirav" ]; then
    echo "error: no Sirav binary at $sirav" >&2
    exit 2
fi
sirav=$(cd "$(dirname "$sirav")" && pwd)/$(basename "$sirav")
python=$(command -v "${PYTHON:-python3}") || { echo "error: python3 not found" >&2; exit 2; }
# A version manager's shim is resolved, so its start-up is not timed.
python=$("$python" -c 'import sys; print(sys.executable)')
lua=$(command -v "${LUA:-lua5.4}") || { echo "error: lua5.4 not found" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "error: hyperfine not found" >&2; exit 2; }

runs=${BENCH_RUNS:-5}
warmup=${BENCH_WARMUP:-1}
programs=${BENCH_ONLY:-$(cd "$here" && ls *.srv | sed 's/\.srv$//')}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/sirav-kesr.XXXXXX") || exit 2
trap 'rm -rf "$tmp"' EXIT
cd "$here" || exit 2

langs="sirav python lua"
[ -n "${BENCH_AGAC:-}" ] && langs="sirav agac python lua"

# command LANG PROG: the command line, as one shell-quoted text
command_of() {
    case "$1" in
        sirav) printf '%q run %q' "$sirav" "$2.srv" ;;
        agac) printf 'env SIRAV_VM=0 %q run %q' "$sirav" "$2.srv" ;;
        python) printf '%q %q' "$python" "$2.py" ;;
        lua) printf '%q %q' "$lua" "$2.lua" ;;
    esac
}

# median LANG PROG: the median seconds of the timed runs
median() {
    local json="$tmp/$2.$1.json"
    hyperfine -N --style none --warmup "$warmup" --runs "$runs" --export-json "$json" \
        "$(command_of "$1" "$2")" >/dev/null 2>"$tmp/hf.err" || {
        sed 's/^/    hyperfine: /' "$tmp/hf.err" >&2
        echo -
        return
    }
    "$python" -c 'import json, statistics, sys
print(statistics.median(json.load(open(sys.argv[1]))["results"][0]["times"]))' "$json"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%.2f", a / b }'; }
secs() { awk -v a="$1" 'BEGIN { if (a == "-") print "-"; else printf "%.3f", a }'; }

status=0
echo "Checking outputs"
checked=""
for prog in $programs; do
    ok=1
    for lang in $langs; do
        eval "$(command_of "$lang" "$prog")" >"$tmp/$prog.$lang.out" 2>"$tmp/$prog.$lang.err" || {
            echo "  $prog: $lang FAILED"
            sed 's/^/    | /' "$tmp/$prog.$lang.err" | head -n 20
            ok=0
        }
    done
    for lang in $langs; do
        [ "$lang" = python ] && continue
        if [ "$ok" = 1 ] && ! cmp -s "$tmp/$prog.python.out" "$tmp/$prog.$lang.out"; then
            echo "  $prog: MISMATCH between python and $lang:"
            diff "$tmp/$prog.python.out" "$tmp/$prog.$lang.out" | grep '^[<>]' | head -n 10 | sed 's/^/    /'
            ok=0
        fi
    done
    if [ "$ok" = 1 ]; then
        echo "  $prog: ok ($(wc -l <"$tmp/$prog.python.out" | tr -d ' ') lines)"
        checked="$checked $prog"
    else
        status=1
    fi
done
echo
echo "hyperfine -N --warmup $warmup --runs $runs, medians"
header="program      | sirav s "
[ -n "${BENCH_AGAC:-}" ] && header="$header| ağac s  "
echo "$header| python s | lua s   | sirav/python | sirav/lua"
for prog in $checked; do
    declare -A t=()
    for lang in $langs; do
        t[$lang]=$(median "$lang" "$prog")
        [ "${t[$lang]}" = - ] && status=1
    done
    row=$(printf '%-12s | %7s ' "$prog" "$(secs "${t[sirav]}")")
    [ -n "${BENCH_AGAC:-}" ] && row="$row$(printf '| %7s ' "$(secs "${t[agac]}")")"
    printf '%s| %8s | %7s | %12s | %9s\n' "$row" "$(secs "${t[python]}")" "$(secs "${t[lua]}")" \
        "$(ratio "${t[sirav]}" "${t[python]}")" "$(ratio "${t[sirav]}" "${t[lua]}")"
    unset t
done
exit "$status"
