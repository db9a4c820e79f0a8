#!/usr/bin/env bash
# Runs a benchmark on an earlier revision and then on this tree, one after the other, so that
# before and after come from one run on one machine:
#   ./bench/against.sh REVISION playback cpu
# The revision is unpacked into build/against/REVISION with this tree's bench/, tests/support/
# and tests/CMakeLists.txt laid over it, so the same measuring code runs on both.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
rev="$(git -C "$ROOT" rev-parse --short "${1:?usage: against.sh REVISION [run.sh arguments]}")"
shift
old="$ROOT/build/against/$rev"
mkdir -p "$old"
find "$old" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} + # keeps its build tree
git -C "$ROOT" archive "$rev" | tar -x -C "$old"
rm -rf "$old/bench" "$old/tests/support"
cp -r "$ROOT/bench" "$old/bench"
cp -r "$ROOT/tests/support" "$old/tests/support"
cp "$ROOT/tests/CMakeLists.txt" "$old/tests/CMakeLists.txt"
# Test programs that the earlier revision does not have yet are left out of its build.
sed -n 's/^sorvelin_add_\(sound_\)\{0,1\}test([a-z0-9_]* \([^ )]*\).*/\2/p' \
    "$old/tests/CMakeLists.txt" |
    while read -r source; do
        [ -e "$old/tests/$source" ] ||
            sed -i "\|^sorvelin_add_\(sound_\)\{0,1\}test([a-z0-9_]* $source|d" \
                "$old/tests/CMakeLists.txt"
    done
# A revision from before the media bar left the sound engine's folder finds it there through
# forwarding headers.
if [ ! -e "$old/platform/mediabar/mediaplayer.h" ]; then
    mkdir -p "$old/platform/mediabar"
    for header in mediaplayer mediabutton; do
        printf '#pragma once\n#include "platform/audio/%s.h"\n' "$header" \
            >"$old/platform/mediabar/$header.h"
    done
    printf '#pragma once\n#include "platform/audio/mediatypes.h"\n' \
        >"$old/platform/mediabar/buttontype.h"
fi
echo "######## before: $rev"
"$old/bench/run.sh" "$@"
echo
echo "######## after: this tree ($(git -C "$ROOT" rev-parse --short HEAD)$(git -C "$ROOT" diff --quiet || echo ', with changes'))"
"$ROOT/bench/run.sh" "$@"
