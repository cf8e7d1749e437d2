#!/usr/bin/env bash
# Each concept has one home: the table at the end of docs/ARCHITECTURE.md names, per concept,
# its home files and an extended regular expression; every file under src/ (or the folder the
# row names) that the expression finds must be a home file.
#   homes.sh SOURCE_DIR
set -euo pipefail
cd "${1:?usage: homes.sh SOURCE_DIR}"
doc=docs/ARCHITECTURE.md
rows=0 failures=0
while IFS= read -r line; do
  # Cells are split at the pipes markdown does not escape.
  mapfile -t cells < <(printf '%s' "$line" | sed 's/\\|/\x01/g' | tr '|' '\n' | tr '\001' '|')
  [ "${#cells[@]}" -ge 4 ] || continue
  concept=$(echo "${cells[1]}" | sed 's/^ *//; s/ *$//')
  homes=$(echo "${cells[2]}" | grep -o '`[^`]*`' | tr -d '`')
  check=$(echo "${cells[3]}" | grep -o '`[^`]*`' | tr -d '`')
  pattern=$(echo "$check" | sed -n 1p)
  scope=$(echo "$check" | sed -n 2p)
  [ -n "$pattern" ] || continue
  rows=$((rows + 1))
  while IFS= read -r found; do
    [ -n "$found" ] || continue
    if ! grep -qxF "$found" <<<"$homes"; then
      echo "$concept: $found matches '$pattern' but is not its home ($(echo $homes))" >&2
      grep -nE "$pattern" "$found" | head -3 | sed 's/^/    /' >&2
      failures=$((failures + 1))
    fi
  done < <(grep -rlE "$pattern" "${scope:-src}" | sort)
done < <(sed -n '/^## One home each/,$p' "$doc" | grep '^| ' | tail -n +2)
# A table that lost its rows would pass for nothing.
[ "$rows" -ge 10 ] || { echo "only $rows concepts found in $doc" >&2; exit 1; }
[ "$failures" -eq 0 ] || exit 1
echo "$rows concepts, each in its home"
