#!/usr/bin/env bash
# check-format.sh in a copy of the project that is no git clone, as an unpacked archive is: it
# checks the sources there and leaves build folders alone, and with no source to check it fails.
#
#   tst_checkformat.sh <source folder>
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No git repository above the copy may lend it a file list.
export GIT_CEILING_DIRECTORIES=$work
tree=$work/pinlet
mkdir -p "$tree/scripts"
cp "$source_dir/scripts/check-format.sh" "$tree/scripts/"
cp "$source_dir/.clang-format" "$tree/"

failures=0
fail() {
  echo "FAIL: $1" >&2
  failures=$((failures + 1))
}
# Runs the check; its status goes to $status, what it said to $work/said.
check() {
  status=0
  bash "$tree/scripts/check-format.sh" >"$work/said" 2>&1 || status=$?
}

check
[ "$status" -ne 0 ] || fail "a tree without sources passes"
grep -q "no C++ source found" "$work/said" || fail "a tree without sources: $(cat "$work/said")"

mkdir -p "$tree/Pinlet/Foundation" "$tree/build/llhttp" "$tree/out/of/tree"
printf 'int answer() {\n    return 42;\n}\n' >"$tree/Pinlet/Foundation/Answer.cpp"
# Build folders: generated and copied sources are nobody's to format.
printf 'int   copied( ){return 1;}\n' >"$tree/build/llhttp/api.c.h"
touch "$tree/out/CMakeCache.txt"
printf 'int   generated( ){return 2;}\n' >"$tree/out/of/tree/Generated.cpp"
check
[ "$status" -eq 0 ] || fail "a formatted tree fails: $(cat "$work/said")"
grep -q "1 files checked" "$work/said" || fail "a formatted tree: $(cat "$work/said")"

printf 'int   misformatted( ){return 3;}\n' >"$tree/Pinlet/Foundation/Misformatted.h"
check
[ "$status" -ne 0 ] || fail "a misformatted source passes: $(cat "$work/said")"
grep -q "Misformatted.h" "$work/said" || fail "a misformatted source is not named: $(cat "$work/said")"

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
