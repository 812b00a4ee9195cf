#!/usr/bin/env bash
# Fails, naming each file, when a tracked C or C++ file differs from .clang-format (clang-format 14,
# as Debian 12 has it).
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=${CLANG_FORMAT:-clang-format}
bad=()
while IFS= read -r -d '' f; do
  if ! "$fmt" --dry-run --Werror "$f" >/dev/null 2>&1; then bad+=("$f"); fi
done < <(git ls-files -z '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if ((${#bad[@]})); then
  echo "check_format: these files differ from .clang-format (run clang-format -i on them):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
