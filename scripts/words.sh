#!/usr/bin/env bash
# words.sh - build the spell checker's shared word list "words.dat" from
# Debian's wamerican list: one word a line, lower-cased (the checker only
# matches lower-case list words, so names such as "Paris" stay reachable),
# each word once.
# Usage: words.sh OUTPUT [SOURCE]
set -euo pipefail
out=${1:?usage: words.sh OUTPUT [SOURCE]}
src=${2:-/usr/share/dict/american-english}
if [ ! -r "$src" ]; then
  echo "words.sh: $src missing (Debian package wamerican)" >&2
  exit 1
fi
tmp=$(mktemp "$out.XXXXXX")
LC_ALL=C tr 'A-Z' 'a-z' < "$src" | LC_ALL=C sort -u > "$tmp"
chmod 644 "$tmp"
mv "$tmp" "$out"
