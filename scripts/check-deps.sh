#!/usr/bin/env bash
# Checks that every folder of the tree's own code uses only what its row of
# the folder table in docs/layout.md allows: each `may use` list names
# folders above the row, and a folder may use those and what they may use in
# turn. Every include, quoted or angled, relative or from the tree's top, is
# resolved to the file the compiler would take (the including file's own
# folder first for a quoted one, then the source root, which every library
# has on its include path), and that file's folder is judged; an include
# that names no file of the tree is a system header and is not judged. Each
# library's link list in its CMakeLists.txt is judged in the same way.
# A source of a library is compiled into that library only: the tree is
# configured (no build) into a scratch folder, and CMake's own list of what
# each target compiles is read back, however a CMakeLists.txt spells the
# path; only the fuzz targets' instrumented copies are let through. Prints
# each include, link or second copy that the table does not allow and exits
# 1 if there is one, or exits 2 if the table itself is broken or the tree
# does not configure.
#   scripts/check-deps.sh [source root] [folder table]
# The table defaults to this script's own tree's docs/layout.md, so a
# planted tree needs none; a tree with no top CMakeLists.txt compiles
# nothing, so only its includes and link lists are judged.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
root="${1:-$here}"
table="${2:-$here/docs/layout.md}"
[ -f "$table" ] || { echo "check-deps: no folder table $table" >&2; exit 2; }
table="$(cd "$(dirname "$table")" && pwd)/$(basename "$table")"
cd "$root"

# What the build compiles, from CMake's file API: one line per compiled
# source of a target, "target, its folder, the source, where it was added".
compiled=""
if [ -f CMakeLists.txt ]; then
  command -v jq >/dev/null || { echo "check-deps: needs jq (scripts/install-deps.sh)" >&2; exit 2; }
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT
  "$here/scripts/configure-scratch.sh" . "$scratch" ||
    { echo "check-deps: the tree does not configure, so what it compiles is unknown" >&2; exit 2; }
  reply="$scratch/.cmake/api/v1/reply"
  model="$reply/$(jq -r '.reply["codemodel-v2"].jsonFile' "$reply"/index-*.json)"
  compiled="$(jq -r '.configurations[0].targets[].jsonFile' "$model" | sed -e "s#^#$reply/#" | tr '\n' '\0' |
    xargs -0 jq -r '
      def chain($g; $i): if $i == null then empty else $g.nodes[$i], chain($g; $g.nodes[$i].parent) end;
      . as $t
      | (if .paths.source == "." then "CMakeLists.txt" else .paths.source + "/CMakeLists.txt" end) as $own
      | .sources[]
      | select(.compileGroupIndex != null and (.path | startswith("/") | not))
      | ([chain($t.backtraceGraph; .backtrace) | select(.line != null)
          | {file: $t.backtraceGraph.files[.file], line}]) as $at
      | (([$at[] | select(.file == $own)] + $at)[0] // {file: $own, line: null}) as $w
      | [$t.name, $t.paths.source, .path,
         $w.file + (if $w.line == null then "" else ":" + ($w.line | tostring) end)] | join("\t")
    ')"
  # A tree that configures compiles something: an empty list is a reading
  # that went wrong, not a pass.
  [ -n "$compiled" ] || { echo "check-deps: no compiled source read back from $scratch" >&2; exit 2; }
fi

# Every file of the tree (what an include can resolve to), then the sources
# and link lists judged.
{
  echo "@files"
  find . \( -name .git -o -name 'build*' \) -prune -o -type f -print | sed -e 's#^\./##'
  echo "@sources"
  find common engine platform game net config_tool -type f \
       \( -name '*.h' -o -name '*.hpp' -o -name '*.inl' -o -name '*.cpp' -o -name '*.c' \) 2>/dev/null | sort || true
  echo "@cmake"
  find common engine platform game net config_tool -type f -name CMakeLists.txt 2>/dev/null | sort || true
  echo "@compiled"
  [ -z "$compiled" ] || printf '%s\n' "$compiled"
} | awk -v table="$table" '
function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }

# The folder a path of the tree belongs to: the first two parts under
# engine/, platform/ and game/ (a file directly in game/ is the program,
# which belongs to game/app), else the first part.
function folder_of(p,   n, a) {
    n = split(p, a, "/")
    if (a[1] == "engine" || a[1] == "platform" || a[1] == "game") {
        if (n >= 3) return a[1] "/" a[2]
        if (a[1] == "game" && n == 2) return "game/app"
        return ""
    }
    if (n >= 2) return a[1]
    return ""
}

# The path with "." and ".." parts folded; "" when it climbs out of the tree.
function normalize(p,   n, a, i, out, depth, parts) {
    n = split(p, a, "/")
    depth = 0
    for (i = 1; i <= n; i++) {
        if (a[i] == "" || a[i] == ".") continue
        if (a[i] == "..") { if (depth == 0) return ""; depth--; continue }
        parts[++depth] = a[i]
    }
    out = ""
    for (i = 1; i <= depth; i++) out = out (i > 1 ? "/" : "") parts[i]
    return out
}

function dir_of(p) { sub(/\/[^\/]*$/, "", p); return p }

# The file of the tree an include names, or "" for a system header.
function resolve(file, name, quoted,   c, first) {
    if (quoted) {
        c = normalize(dir_of(file) "/" name)
        if (c != "" && (c in files)) return c
    }
    c = normalize(name)
    if (c != "" && (c in files)) return c
    # A quoted include of a missing file of a known folder still names that
    # folder: the compiler would fail on it, the order fails on it first.
    if (quoted && c != "") {
        first = c; sub(/\/.*/, "", first)
        if (first in tops) return c
    }
    return ""
}

# May folder FROM use folder TO?
function allowed(from, to) {
    if (from == to) return 1
    if (!(from in row)) return 0
    return ((from SUBSEP to) in closure)
}

function complain(msg) { print msg; bad = 1 }

BEGIN {
    # Rows of the folder table: | `folder` | `library` | may use | holds |.
    rows = 0
    while ((getline line < table) > 0) {
        if (line !~ /^\| *`[^`]+` *\| *`[^`]+` *\|/) continue
        n = split(line, col, "|")
        folder = trim(col[2]); gsub(/`/, "", folder)
        lib = trim(col[3]); gsub(/`/, "", lib)
        if (folder in row) { print "check-deps: " folder " has two rows in the folder table" > "/dev/stderr"; broken = 1 }
        row[folder] = ++rows
        order[rows] = folder
        library[folder] = lib
        folder_of_library[lib] = folder
        uses[folder] = col[4]
        first = folder; sub(/\/.*/, "", first); tops[first] = 1
    }
    close(table)
    if (rows == 0) { print "check-deps: no folder table in " table > "/dev/stderr"; exit 2 }
    tops["tools"] = 1; tops["tests"] = 1; tops["bench"] = 1; tops["fuzz"] = 1
    # Each row may name only folders above it, so the order has no cycle;
    # what a folder may use is its list and, in turn, theirs.
    for (i = 1; i <= rows; i++) {
        folder = order[i]
        list = uses[folder]
        while (match(list, /`[^`]+`/)) {
            to = substr(list, RSTART + 1, RLENGTH - 2)
            list = substr(list, RSTART + RLENGTH)
            if (!(to in row)) {
                print "check-deps: the row of " folder " names " to ", which has no row" > "/dev/stderr"; broken = 1; continue
            }
            if (row[to] >= i) {
                print "check-deps: the row of " folder " names " to ", which is not above it" > "/dev/stderr"; broken = 1; continue
            }
            closure[folder, to] = 1
            for (j = 1; j < row[to]; j++)
                if ((to SUBSEP order[j]) in closure) closure[folder, order[j]] = 1
        }
    }
    if (broken) exit 2
}

/^@files$/ { part = "files"; next }
/^@sources$/ { part = "sources"; next }
/^@cmake$/ { part = "cmake"; next }
/^@compiled$/ { part = "compiled"; next }
part == "files" { files[$0] = 1; next }
part == "sources" { sources[++nsources] = $0; next }
part == "cmake" { cmakes[++ncmakes] = $0; next }
part == "compiled" {
    split($0, c, "\t")
    ncompiled++
    ctarget[ncompiled] = c[1]; cdir[ncompiled] = c[2]; csource[ncompiled] = c[3]; cwhere[ncompiled] = c[4]
    compiled_by[c[1], c[3]] = 1
    next
}

END {
    if (broken) exit 2
    for (s = 1; s <= nsources; s++) {
        file = sources[s]
        from = folder_of(file)
        if (from == "") continue
        if (!(from in row)) { complain(file ": its folder " from " has no row in the folder table"); continue }
        ln = 0
        while ((getline line < file) > 0) {
            ln++
            if (line !~ /^[ \t]*#[ \t]*include[ \t]*[<"]/) continue
            quoted = (line ~ /^[ \t]*#[ \t]*include[ \t]*"/)
            name = line
            sub(/^[ \t]*#[ \t]*include[ \t]*[<"]/, "", name)
            sub(/[>"].*$/, "", name)
            target = resolve(file, name, quoted)
            if (target == "") continue
            to = folder_of(target)
            if (to == "") continue
            if (!allowed(from, to))
                complain(file ":" ln ": includes " (quoted ? "\"" name "\"" : "<" name ">") \
                         (target != name ? " (" target ")" : "") ", which " from " may not use")
        }
        close(file)
    }
    # Link lists: every library named in qen_library(...) or
    # target_link_libraries(...) of a folder must be one it may use.
    for (s = 1; s <= ncmakes; s++) {
        file = cmakes[s]
        from = folder_of(file)
        if (from == "" || !(from in row)) continue
        ln = 0; inside = 0
        while ((getline line < file) > 0) {
            ln++
            sub(/#.*/, "", line)
            if (!inside && line ~ /(qen_library|target_link_libraries)[ \t]*\(/) {
                inside = 1
                sub(/.*(qen_library|target_link_libraries)[ \t]*\(/, "", line)
            }
            if (!inside) continue
            done = (line ~ /\)/)
            if (done) sub(/\).*/, "", line)
            n = split(line, word, /[ \t]+/)
            for (w = 1; w <= n; w++) {
                if (!(word[w] in folder_of_library)) continue
                to = folder_of_library[word[w]]
                if (!allowed(from, to))
                    complain(file ":" ln ": links " word[w] ", which " from " may not use")
            }
            if (done) inside = 0
        }
        close(file)
    }
    # A source of a library compiled into another target defines its symbols
    # twice, and the linker silently takes one. The fuzz targets build their
    # own instrumented copy of the libraries on purpose.
    for (s = 1; s <= ncompiled; s++) {
        name = csource[s]
        from = folder_of(name)
        if (!(from in row)) continue
        lib = library[from]
        if (ctarget[s] == lib || !((lib SUBSEP name) in compiled_by)) continue
        if (cdir[s] == "fuzz" || cdir[s] ~ /^fuzz\//) continue
        complain(cwhere[s] ": " ctarget[s] " compiles " name " again; link " lib " instead")
    }
    exit bad
}
' && status=0 || status=$?

case "$status" in
  0) echo "check-deps: every include and link keeps to the folder table" ;;
  1) echo "check-deps: includes or links run against the folder table ($table)" >&2 ;;
  *) echo "check-deps: the folder table cannot be read" >&2 ;;
esac
exit "$status"
