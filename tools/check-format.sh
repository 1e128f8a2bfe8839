#!/usr/bin/env bash
# Fails when a tracked C++ file is not laid out as .clang-format says, naming
# the files and the command that mends one's own lines (git clang-format).
# The layout is that of Debian 12's clang-format 14, which tools/deps.sh
# installs; another version lays a few constructs out differently, so with
# another one the check says so and passes.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$tool" ]; then
  echo "check-format: clang-format is not installed; the layout is not checked"
  exit 0
fi
if ! "$tool" --version | grep -q 'version 14\.'; then
  echo "check-format: $("$tool" --version) is not clang-format 14; the layout is not checked"
  exit 0
fi
if [ ! -d .git ] && ! git rev-parse --git-dir >/dev/null 2>&1; then
  echo "check-format: not a git checkout; the layout is not checked"
  exit 0
fi
# clang-format names each file it would change in its warnings (one process
# for all files: a few seconds, where one per file takes a minute).
unformatted=$(git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r "$tool" --dry-run 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: .*-Wclang-format-violations.*/\1/p' | sort -u)
if [ -n "$unformatted" ]; then
  echo "check-format: these files are not laid out as .clang-format says:"
  printf '  %s\n' $unformatted
  echo "Format the lines you changed with 'git clang-format' (or 'git clang-format HEAD~1' after committing)."
  exit 1
fi
echo "check-format: every C++ file is laid out as .clang-format says"
