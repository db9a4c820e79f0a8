#!/usr/bin/env bash
# Runs a benchmark on an earlier revision and then on this tree, one after the other, so that
# before and after come from one run on one machine:
#   ./bench/against.sh REVISION playback cpu
# The revision is unpacked into build/against/REVISION and built and measured with its own
# benchmarks, as they were then: compare the figures that both print.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
rev="$(git -C "$ROOT" rev-parse --short "${1:?usage: against.sh REVISION [run.sh arguments]}")"
shift
old="$ROOT/build/against/$rev"
mkdir -p "$old"
find "$old" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} + # keeps its build tree
git -C "$ROOT" archive "$rev" | tar -x -C "$old"
if [ ! -x "$old/bench/run.sh" ]; then
    echo "against.sh: $rev has no bench/run.sh to measure it with" >&2
    exit 2
fi
echo "######## before: $rev"
"$old/bench/run.sh" "$@"
echo
echo "######## after: this tree ($(git -C "$ROOT" rev-parse --short HEAD)$(git -C "$ROOT" diff --quiet || echo ', with changes'))"
"$ROOT/bench/run.sh" "$@"
