#!/usr/bin/env bash
# Runs the fault suite under strace and fails if, once its fixtures were made, anything opened
# a fixture for writing, or created, removed, renamed, truncated or re-timed one.
set -euo pipefail
suite="$1"
work="$(mktemp -d /tmp/sorvelin-nowrite.XXXXXX)"
trap 'rm -rf "$work"' EXIT
export SORVELIN_FIXTURE_DIR="$work/fixtures"
# The leak checker cannot run under ptrace; the suite's own run checks for leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
strace -f -qq -s 512 -o "$work/trace" \
    -e trace=open,openat,openat2,creat,truncate,ftruncate,unlink,unlinkat,rename,renameat,renameat2,mkdir,mkdirat,rmdir,chmod,fchmodat,utimensat,access \
    "$suite"
after="$(grep -n 'sorvelin-fixtures-ready' "$work/trace" | head -1 | cut -d: -f1)"
[ -n "$after" ] || { echo "no marker in the trace"; exit 1; }
writes="$(tail -n +"$after" "$work/trace" | grep -F "$SORVELIN_FIXTURE_DIR" |
    grep -E 'O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|creat\(|truncate\(|unlink|rename|mkdir|rmdir|chmod|utimensat' || true)"
if [ -n "$writes" ]; then
    echo "written after the fixtures were made:"
    echo "$writes"
    exit 1
fi
echo "no fixture was opened for writing, created, removed, renamed or re-timed"
