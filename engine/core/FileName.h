// The file-name part of an engine path.
#pragma once

// Copies into `out` the part of `path` after its last backslash, or the whole
// path when it has none after its first character. `out` must hold the
// result (at most the length of `path` plus its NUL). Returns 0 for a null
// argument, else 1.
int PathGetFileName(const char* path, char* out);

// Where that part begins inside `path` (null for a null path): no copy and no
// limit on the length.
const char* PathFindFileNamePart(const char* path);
