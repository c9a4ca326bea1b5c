// The sample racer model, built in code: a body with two wings and a head,
// one model object with two materials (0 the head, whose picture changes
// with the expression; 1 the body and wings, whose picture changes with the
// colour), a skeleton of Body, WingL, WingR and Head, and one animation per
// racer motion in the motion table's order.
#pragma once

#include <string>

class CMesh;

namespace sample {

// The caller deletes the mesh. Textures are named, not loaded.
CMesh* BuildCharacterMesh(const std::string& name, const std::string& headTexture, const std::string& bodyTexture);

} // namespace sample
