#!/usr/bin/env bash
# Reports the C++ lines this branch changes that clang-format (.clang-format)
# would write differently. The branch is compared with its merge base with main
# (on main itself, with the commit before HEAD), uncommitted changes included;
# only the changed lines of the changed files are looked at.
#   scripts/format-check.sh [BRANCH]   compare with BRANCH instead of main
# Prints the differences as a warning and succeeds; MERCALO_FORMAT_STRICT=1
# makes a difference fail. Fix them with: git diff -U0 $(git merge-base main HEAD) | clang-format-diff -p1 -i
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

ref=${1:-main}
if ! git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
  if git rev-parse -q --verify "origin/$ref^{commit}" >/dev/null; then
    ref=origin/$ref
  else
    echo "format check: no branch '$ref' to compare with, nothing checked"
    exit 0
  fi
fi
base=$(git merge-base "$ref" HEAD)
# On the branch itself (CI's clean clone of main) check what its last commit brought.
if [ "$base" = "$(git rev-parse HEAD)" ] && git rev-parse -q --verify HEAD^ >/dev/null; then
  base=$(git rev-parse HEAD^)
fi

mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$base" -- '*.cpp' '*.h')
if [ ${#files[@]} -eq 0 ]; then
  echo "format check: no C++ file changed since $(git rev-parse --short "$base") ($ref)"
  exit 0
fi

formatter=$(command -v clang-format) || { echo "format check: clang-format is not installed" >&2; exit 1; }
differences=$(git diff -U0 --no-color "$base" -- "${files[@]}" \
  | clang-format-diff -p1 -binary "$formatter" -regex '.*\.(cpp|h)')

if [ -z "$differences" ]; then
  echo "format check: the changed lines of ${#files[@]} C++ file(s) follow .clang-format"
  exit 0
fi
echo "warning: changed lines that .clang-format would write differently:"
echo "$differences"
[ "${MERCALO_FORMAT_STRICT:-0}" = 1 ] && exit 1
exit 0
