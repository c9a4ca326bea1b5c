// How often the software GL driver (llvmpipe) has compiled code, counted in
// the test process. The driver builds machine code lazily, at the first draw
// of each new combination of program and state it keys its code on (blend,
// depth, sampler and texture shape, vertex layout, target format), not when
// a GL program is linked, so the layer's own program count cannot see it.
// Each compiled function passes through one call into its compiler, which
// the test programs that link this interpose (their link exports the name);
// the call is then handed on to the compiler itself.
#pragma once

#include <cstdint>

namespace playtest {

// Functions the driver has compiled so far in this process. Zero, and
// DriverCompilesSeen() false, where the driver compiles nothing (another
// driver, or a headless device).
std::uint64_t DriverCompiles();
// Whether any compile was ever seen: a check that counts none during a race
// is only worth something once the probe saw the loading's.
bool DriverCompilesSeen();

} // namespace playtest
