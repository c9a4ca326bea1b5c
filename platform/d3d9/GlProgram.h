// GL programs of the layer (the generated fixed-function ones and effects').
#pragma once

#include "platform/d3d9/GlCalls.h"

#include <string>

namespace qplat::d3d9 {

// Compiles and links a program with the attribute names (kAttrNames) bound
// to their locations and o_Color as the output; 0, and the log appended to
// `log`, on failure.
GLuint BuildProgram(const std::string& vertex, const std::string& fragment, std::string* log);

} // namespace qplat::d3d9
