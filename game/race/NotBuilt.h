// The answer of a race operation whose behaviour is not built yet: it says
// so on stderr (once per operation) and reports failure, never success.
#pragma once

namespace race {

// Always false.
bool NotBuilt(const char* operation);

} // namespace race
