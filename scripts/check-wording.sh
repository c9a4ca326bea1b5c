#!/usr/bin/env bash
# Checks that the tree speaks of the system only: no code, comment, test,
# doc or file name names the documents it was built from, their numbered
# sections or their pieces (docs/layout.md). Prints each line or name that
# does and exits 1 if there is one.
#   scripts/check-wording.sh [source root]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

# Each pattern is written so that this file does not match itself.
phrases='specificatio[n]|per spe[c]\b|the spe[c]\b|piece-0[0-9]'
numbered='\bPar[t]s? [0-9]+\.[0-9]+'
# A section named in prose: an article or a possessive before the word.
prose='\b(the|The|its|Its|a|A|this|This|that|each|every|their|our) Par[t]s?\b'
# In a doc, the capitalised word anywhere outside code quotes.
doc_word='(^|[^`A-Za-z_])Par[t]s?([^`A-Za-z_]|$)'
names='specificatio[n]|piece-0[0-9]|[Pp]ar[t][-_ ]?[0-9]+\.[0-9]+'

# Text files only (-I): pictures, films and models made by other programs
# are left alone. Build trees and the history are not the tree.
scan() { # grep options and pattern
  grep -r -n -I --exclude-dir=.git --exclude-dir='build*' --exclude-dir=.cache "$@" . 2>/dev/null |
    sed 's|^\./||' || true
}

out=$({
  scan -i -E "$phrases"
  scan -E "$numbered|$prose"
  scan -E --include='*.md' "$doc_word"
  find . \( -name .git -o -name 'build*' -o -name .cache \) -prune -o -print | sed 's|^\./||' |
    grep -i -E "$names" | sed 's|$|: the file name|' || true
} | sort -u)

if [ -n "$out" ]; then
  echo "$out"
  echo "check-wording: the lines above name the documents the tree was built from; speak of the system instead" >&2
  exit 1
fi
echo "check-wording: the tree speaks of the system only"
