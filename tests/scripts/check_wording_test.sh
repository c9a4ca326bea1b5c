#!/usr/bin/env bash
# The wording check: quiet on the real tree, and failing, with the file and
# line named, on lines and file names planted in a small tree.
set -u
check="$1"
src="$2"
. "$(dirname "$0")/expect.sh"
expect_quiet "the source tree speaks of the system only" "$src"

mkdir -p "$tree"/engine/core "$tree"/docs "$tree"/tests/fixtures "$tree"/build/x
# The words are put together here so that this file passes the check.
P=Part
S=spec
N=piece
plant engine/core/Good.cpp '// Parts of a frame: the partial key and the spectrum.
enum Part { kBody };
qtools::MovieSpec spec; // a specular colour, a specific case
int per_spec = 1;'
plant docs/good.md 'The `Part` enum names a model part; spare parts; Partial.'
printf 'GIF89a\0\0 the %s\n' "$S" > "$tree/tests/fixtures/picture.bin"
plant build/x/made.cpp "// $P 1.101, as the ${S}ification says"
out=$("$check" "$tree" 2>&1); rc=$?
expect "good lines, binary fixtures and build trees pass" "[ $rc -eq 0 ]"
[ $rc -eq 0 ] || echo "$out"

plant engine/core/Numbered.cpp "// See $P 2.109 for the layout."
plant engine/core/Phrases.h "// As the ${S}ification asks.
int a; // per $S
int b; // The $S says so"
plant tests/Piece_test.cpp "// from $N-01.md"
plant docs/platform.md "It follows its $P's steps.
  already playing (the $P would leak the buffer).
Both ${P}s of the race."
plant docs/ok.md 'nothing here'
: > "$tree/docs/${P}2.109-notes.md"
out=$("$check" "$tree" 2>&1); rc=$?
expect "planted lines fail the check" "[ $rc -ne 0 ]"
expect "a numbered section is named" "grep -q 'engine/core/Numbered.cpp:1:' <<<\"\$out\""
expect "the document's name is named" "grep -q 'engine/core/Phrases.h:1:' <<<\"\$out\""
expect "a phrase of reference is named" "grep -q 'engine/core/Phrases.h:2:' <<<\"\$out\" && grep -q 'engine/core/Phrases.h:3:' <<<\"\$out\""
expect "a piece is named in a test" "grep -q 'tests/Piece_test.cpp:1:' <<<\"\$out\""
expect "a section in a doc's prose is named" "grep -q 'docs/platform.md:1:' <<<\"\$out\" && grep -q 'docs/platform.md:2:' <<<\"\$out\" && grep -q 'docs/platform.md:3:' <<<\"\$out\""
expect "a file name is named" "grep -q 'docs/${P}2.109-notes.md: the file name' <<<\"\$out\""
expect "the good files are not named" "! grep -q 'Good.cpp\|good.md\|ok.md\|picture.bin\|made.cpp' <<<\"\$out\""
exit $fails
