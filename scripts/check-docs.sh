#!/usr/bin/env bash
# Checks that what the README and docs/ name in backticks, and the paths of
# their running text, are there:
#  - a path of the tree (its first part a top folder, or a source file's
#    name with folders in front) is a file or folder of the tree, or a file
#    without its extension (`engine/input/InputManager`);
#  - a path under build/ is something the build makes: a configure of the
#    tree (no build) into a scratch folder must declare it an output or
#    name it in one of its commands;
#  - a bare source file name (`Racer.h`) is the name of a file of the tree;
#  - a code name: `Class::Method` has its last two parts in one source
#    file; a single name (`CRacer`, `SetupRacerSlots`, `g_Font`,
#    `ATTR_INPUT`), also as a call (`Init(hwnd)`), is a word of the sources
#    (everything but the docs themselves), or a part of one that the code
#    joins with an underscore (`A8P8` of `D3DFMT_A8P8`).
# A number, an expression, an option or a system path is not judged; of a
# command line only the program is; in the running text only a word with a
# slash that starts with a top folder of the tree or build/ (or names a
# source file) is. Text in fenced code blocks is not judged. Prints each name that is
# not there with its page and line and exits 1 if there is one.
#   scripts/check-docs.sh [source root]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
root="$(cd "${1:-$here}" && pwd)"
cd "$root"

# Names the pages mean to use though the tree has no such thing, each with
# its reason.
exceptions=(
  # Windows names the layers leave out on purpose.
  D3DX_SKIP_DDS_MIP_LEVELS
  # Names of outside file formats, languages and libraries.
  advanceWidthMax mat4x3 cosf libLLVM
  # Made by scripts/package.sh and scripts/screenshots.sh, not by the build.
  build/package build/package/quorvane_0.1_amd64.deb build/screenshots/
)

pages=()
[ -f README.md ] && pages+=(README.md)
for p in docs/*.md; do [ -f "$p" ] && pages+=("$p"); done
[ ${#pages[@]} -gt 0 ] || { echo "check-docs: no pages to check in $root" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Every backticked token of the pages, outside fenced blocks, with its page
# and the line it starts on (inline code may run over a line break).
awk '
FNR == 1 { fence = 0; inside = 0 }
/^[ \t]*```/ { fence = !fence; next }
fence { next }
{
    n = split($0, part, "`")
    for (i = 1; i <= n; i++) {
        if (i > 1) {
            if (inside) { print FILENAME "\t" at "\t" token; inside = 0 }
            else { inside = 1; token = ""; at = FNR }
        }
        if (inside) token = token (token != "" && i == 1 ? " " : "") part[i]
        else {
            # A path in the running text: a word with a slash in it.
            rest = part[i]
            while (match(rest, /(^|[ \t(])[A-Za-z_][A-Za-z0-9_.-]*\/[A-Za-z0-9_.\/-]*/)) {
                word = substr(rest, RSTART, RLENGTH)
                rest = substr(rest, RSTART + RLENGTH)
                sub(/^[ \t(]/, "", word)
                sub(/[.]+$/, "", word)
                print FILENAME "\t" FNR "\t" word "\ttext"
            }
        }
    }
}
' "${pages[@]}" >"$work/tokens"

# The files of the tree, and the sources: every text file but the pages and
# this check (whose exceptions would count as sources).
find . \( -path ./.git -o -path './build*' \) -prune -o -type f -print | sed -e 's#^\./##' | sort >"$work/files"
grep -vE '^(docs/|README\.md$|scripts/check-docs\.sh$)|\.(png|jpg|jpeg|bmp|dds|ogg|wav|mpg|gpk|bin|ttf|otf|ico)$' \
  "$work/files" >"$work/sources"
tr '\n' '\0' <"$work/sources" | xargs -0 grep -ohIE '[A-Za-z_][A-Za-z0-9_]*' | sort -u >"$work/words"

# What the build makes, for the build/ paths: its declared outputs and every
# path of the scratch build tree its commands name.
build="$work/build"
"$here/scripts/configure-scratch.sh" . "$build" ||
  { echo "check-docs: the tree does not configure, so what the build makes is unknown" >&2; exit 2; }
{
  sed -n -e 's/^build \([^:|]*\).*/\1/p' "$build/build.ninja" | tr ' ' '\n'
  grep -oE "$build/[^ \"';]*" "$build/build.ninja" "$build/CMakeCache.txt" | sed -e "s#^[^:]*:$build/##"
} | grep -v '^$' | sort -u >"$work/outputs"

# The qualified names need their parts to meet in one file.
awk -F'\t' '$3 ~ /::/ { print $3 }' "$work/tokens" | grep -oE '[A-Za-z_][A-Za-z0-9_]*' \
  | sort -u >"$work/parts" || true
: >"$work/meets"
if [ -s "$work/parts" ]; then
  tr '\n' '\0' <"$work/sources" | xargs -0 grep -HowIFf "$work/parts" | sort -u >"$work/meets" || true
fi

printf '%s\n' "${exceptions[@]}" | grep -v '^#' >"$work/exceptions"

awk -F'\t' -v work="$work" '
function load(name, set,   line) { while ((getline line < (work "/" name)) > 0) set[line] = 1; close(work "/" name) }
# The name judged, after a call or a command line is cut down to it, may
# be an exception too.
function complain(msg) { if (t in excepted) return; print msg; bad = 1 }
function is_dir(p) { return (p in dirs) }
function in_tree(p,   e) {
    sub(/\/$/, "", p)
    if ((p in files) || (p in dirs)) return 1
    for (e in stem) if ((p "." e) in files) return 1
    return 0
}
function made(p) { sub(/\/$/, "", p); return (p in outputs) || (p in outdirs) }
BEGIN {
    load("files", files); load("words", words); load("outputs", outputs); load("exceptions", excepted)
    stem["h"]; stem["cpp"]; stem["c"]; stem["hpp"]; stem["inl"]; stem["sh"]; stem["md"]; stem["txt"]
    for (f in files) {
        n = split(f, a, "/"); d = ""
        base[a[n]] = 1
        for (i = 1; i < n; i++) { d = d (i > 1 ? "/" : "") a[i]; dirs[d] = 1; if (i == 1) tops[d] = 1 }
    }
    # A generated source is a file of the tree too.
    for (o in outputs) {
        n = split(o, a, "/"); d = ""
        base[a[n]] = 1
        for (i = 1; i < n; i++) { d = d (i > 1 ? "/" : "") a[i]; outdirs[d] = 1 }
    }
    # A name may stand without the prefix or suffix the code joins to it
    # with an underscore (`A8P8` of `D3DFMT_A8P8`, `m_` members).
    for (w in words) {
        known[w] = 1
        v = w; while (match(v, /_[A-Za-z0-9]/)) { v = substr(v, RSTART + 1); known[v] = 1 }
        v = w; while (match(v, /[A-Za-z0-9]_[^_]*$/)) { v = substr(v, 1, RSTART); known[v] = 1 }
    }
    # A program named by its source file (`EffectSound_test`).
    for (b in base) { v = b; sub(/\.[^.]*$/, "", v); known[v] = 1 }
    while ((getline line < (work "/meets")) > 0) {
        k = index(line, ":"); meet[substr(line, 1, k - 1), substr(line, k + 1)] = 1; meetfile[substr(line, 1, k - 1)] = 1
    }
    close(work "/meets")
    srcext = "\\.(h|hpp|cpp|c|inl|sh|cmake|frag|vert|glsl)$"
}
# Does a file of the tree end in /p?
function ends_in_tree(p,   f, l) {
    l = length(p)
    for (f in files) if (length(f) > l && substr(f, length(f) - l) == "/" p) return 1
    return 0
}
function together(a, b,   f) {
    for (f in meetfile) if (((f SUBSEP a) in meet) && ((f SUBSEP b) in meet)) return 1
    return 0
}
{
    page = $1; ln = $2; t = $3
    gsub(/^[ \t]+|[ \t]+$/, "", t)
    if (t == "" || (t in excepted)) next
    where = page ":" ln ": `" t "`"
    # A command line: its program is judged when it is a path.
    if (t ~ /[ \t]/) {
        first = t; sub(/[ \t].*/, "", first)
        if (first !~ /\//) next
        if (first in excepted) next
        t = first
    }
    # Paths.
    if (t ~ /\// && t !~ /[<>*$~%|\\:=,()"]/ && t !~ /^\// && t !~ /^-/) {
        n = split(t, a, "/")
        if (a[1] == "build") {
            p = substr(t, 7)
            if (p != "" && !made(p)) complain(where " is not made by the build")
        } else if (a[1] in tops) {
            if (!in_tree(t)) complain(where " is not in the tree")
        } else if (t ~ srcext && !ends_in_tree(t)) {
            complain(where " is not in the tree")
        }
        next
    }
    # A bare source file name.
    if (t ~ ("^[A-Za-z0-9_.-]+" srcext)) {
        if (!(t in base)) complain(where " is no file of the tree")
        next
    }
    # A call: judge the name called.
    if (t ~ /^[A-Za-z_][A-Za-z0-9_:.~]*\(.*\)$/) { sub(/\(.*/, "", t); sub(/.*\./, "", t) }
    # A qualified name: its last two parts in one file.
    if (t ~ /^[A-Za-z_][A-Za-z0-9_]*(::~?[A-Za-z_][A-Za-z0-9_]*)+$/) {
        if (t ~ /^std::/) next
        n = split(t, a, "::")
        x = a[n - 1]; y = a[n]; sub(/^~/, "", y)
        if (!together(x, y)) complain(where " is not in the sources")
        next
    }
    # A single name; one that starts with an underscore stands for the end
    # of a longer one (`SDL_..._GAINED`/`_LOST`).
    if (t ~ /^[A-Za-z_][A-Za-z0-9_]*$/) {
        if (t ~ /^_./) t = substr(t, 2)
        if (!(t in known)) complain(where " is not in the sources")
    }
}
END { exit bad }
' "$work/tokens" && status=0 || status=$?

case "$status" in
  0) echo "check-docs: every path and code name the pages give is there" ;;
  1) echo "check-docs: the pages name paths or code that is not there" >&2 ;;
  *) echo "check-docs: the check could not run" >&2 ;;
esac
exit "$status"
