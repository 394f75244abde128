#!/usr/bin/env bash
# Fails when a C++ source of the project is not formatted as .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(git rev-parse --show-toplevel 2>/dev/null || true)" = "$(pwd -P)" ]; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
else
  # An unpacked archive has no git to list its sources: every one under the tree counts, except
  # in build folders (those at the top that .gitignore names, and any folder CMake configured).
  mapfile -t files < <(find . \( -type d \( -name .git -o -path './build*' -o -exec test -e '{}/CMakeCache.txt' \; \) -prune \) \
    -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "Formatting: no C++ source found under $(pwd -P); nothing was checked." >&2
  exit 1
fi
clang-format --dry-run --Werror "${files[@]}"
echo "Formatting: ${#files[@]} files checked."
