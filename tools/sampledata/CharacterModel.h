// The sample models, built in code. The racer: a body with two wings and a
// head, boxes in hundredths of a world unit under a root frame that scales
// by 0.01, one model object with two materials (0 the head, whose picture
// changes with the expression; 1 the body and wings, whose picture changes
// with the colour), a skeleton of Body, WingL, WingR and Head, and one
// animation per racer motion in the motion table's order. The stage
// obstacles: a textured box, with no skeleton and no animation.
#pragma once

#include <string>

class CMesh;

namespace sample {

// The caller deletes the mesh. Textures are named, not loaded.
CMesh* BuildCharacterMesh(const std::string& name, const std::string& headTexture, const std::string& bodyTexture);
// The same body with one animation per name of `motions`, in that order
// (the enemies' motion table).
CMesh* BuildCharacterMesh(const std::string& name, const std::string& headTexture, const std::string& bodyTexture,
                          const char* const* motions, int motionCount);
// A box about the origin with these half extents (world units: the stage
// draws it at scale 1), every face showing the whole picture. The caller
// deletes the mesh.
CMesh* BuildObstacleMesh(const std::string& name, const std::string& texture, float halfX, float halfY,
                         float halfZ);

} // namespace sample
