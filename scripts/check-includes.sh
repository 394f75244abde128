#!/usr/bin/env bash
# Fails when an include under Pinlet/ crosses folders against the arrows of the layout
#
#   App → Views → Services → {Messages, WebSocket, Platform} → Extraction → Foundation
#
# (Messages → Extraction; WebSocket and Platform → Foundation; inside Views, Settings may use
# Onboarding, and every view folder may use Common), when an include of ours does not name its
# folder, or when Extraction includes a Qt header.
set -euo pipefail
cd "$(dirname "$0")/../Pinlet"

# The folders each folder may include besides itself.
declare -A allowed=(
  [Foundation]=""
  [Extraction]="Foundation"
  [Messages]="Extraction Foundation"
  [WebSocket]="Foundation"
  [Platform]="Foundation"
  [Services]="Messages WebSocket Platform Extraction Foundation"
  [Views/Common]="Services Messages WebSocket Platform Extraction Foundation"
  [Views/Panel]="Views/Common Services Messages WebSocket Platform Extraction Foundation"
  [Views/Onboarding]="Views/Common Services Messages WebSocket Platform Extraction Foundation"
  [Views/Settings]="Views/Onboarding Views/Common Services Messages WebSocket Platform Extraction Foundation"
  [App]="Views/Settings Views/Onboarding Views/Panel Views/Common Services Messages WebSocket Platform Extraction Foundation"
)

folderOf() { # the folder of a header named by an include, or nothing
  local dir
  dir=$(dirname "$1")
  [ -d "$dir" ] && [ -n "${allowed[$dir]+set}" ] && echo "$dir"
}

failures=0
fail() {
  echo "$1" >&2
  failures=$((failures + 1))
}

while IFS= read -r file; do
  from=$(dirname "$file")
  [ "$from" = "." ] && from=App # main.cpp creates the application
  while IFS=: read -r line include; do
    case "$include" in
    pinlet/BuildConfig.h | *.moc) continue ;;
    esac
    to=$(folderOf "$include" || true)
    if [ -z "$to" ]; then
      fail "$file:$line: \"$include\" does not name a folder of Pinlet/"
    elif [ "$to" != "$from" ] && [[ " ${allowed[$from]} " != *" $to "* ]]; then
      fail "$file:$line: $from may not include $include"
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort)

while IFS= read -r hit; do
  fail "$hit: Extraction uses no Qt"
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' Extraction || true)

if [ "$failures" -gt 0 ]; then
  echo "Includes: $failures against the layout." >&2
  exit 1
fi
echo "Includes: every include follows the layout."
