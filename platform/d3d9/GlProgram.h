// GL programs of the layer (the generated fixed-function ones and effects').
#pragma once

#include "platform/d3d9/GlCalls.h"

#include <string>

namespace qplat::d3d9 {

// Compiles and links a program with the attribute names (kAttrNames) bound
// to their locations and o_Color as the output; 0, and the log appended to
// `log`, on failure.
GLuint BuildProgram(const std::string& vertex, const std::string& fragment, std::string* log);

// Lets the driver free what its shader compiler keeps between compiles (the
// software renderer keeps its built-in functions, several megabytes); a
// later build takes it up again.
void ReleaseProgramCompiler();

} // namespace qplat::d3d9
