#!/usr/bin/env bash
# Prints which subsystem includes which (one "from -> to" line per pair, with
# the number of #include lines) from the sources under src/, and fails when
# the subsystems include each other in a cycle, or when a logic file (outside
# ui/ folders and app/) names a Qt Widgets header by its module path, which
# the build's include folders cannot stop.
#   tools/include_graph.sh [source-folder]   (default: src/ beside this script)
set -euo pipefail

SRC=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/src}
[ -d "$SRC" ] || { echo "include_graph: no folder $SRC" >&2; exit 2; }
cd "$SRC"

# A subsystem is a top folder of src/; an edge is an #include "<other>/...".
subsystems=$(find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)
edges=$({ grep -rHE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' . || true; } \
  | sed -E 's|^\./([^/]+)/[^:]*:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"/]+)/.*|\1 \2|' \
  | awk -v subs="$subsystems" 'BEGIN { n = split(subs, s, "\n"); for (i = 1; i <= n; i++) known[s[i]] = 1 }
                               $1 != $2 && ($2 in known) { print }' \
  | sort | uniq -c | awk '{ print $2, $3, $1 }')

printf '%s\n' "$edges" | awk 'NF { printf "%s -> %s (%d)\n", $1, $2, $3 }'

# tsort names the subsystems of a loop on stderr and fails.
if ! loop=$(printf '%s\n' "$edges" | awk 'NF { print $1, $2 }' | tsort 2>&1 >/dev/null); then
  echo "include cycle between subsystems:" >&2
  printf '%s\n' "$loop" | sed -n 's/^tsort: //p' >&2
  exit 1
fi

widgets=$(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*<QtWidgets/' . \
  | grep -vE '^\./(app/|[^:]*/ui/)' || true)
if [ -n "$widgets" ]; then
  echo "widget header in a logic file:" >&2
  printf '%s\n' "$widgets" | sed 's|^\./||' >&2
  exit 1
fi
