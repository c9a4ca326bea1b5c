// Test seam of the X converter: which folders count as writable (tests run
// as a user who may write everywhere).
#pragma once

#include <string>

namespace qen {

// Null restores the real check.
void SetModelFolderWritableCheck(bool (*check)(const std::string& osFolder));

} // namespace qen
