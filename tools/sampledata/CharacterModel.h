// The sample models, built in code from a few low-poly solids (ellipsoids,
// lathed and tapered tubes, cones).
//
// The racers: a prone flyer (head at the front, -z, body, arms reaching
// forward, legs trailing, two wings on the back) with a head-dress of its
// own per character (spikes, a band, long hair, a witch's hat, twin tails,
// a hood with ears), in hundredths of a world unit under a frame "Units"
// that scales by 0.01. One model object with two materials: 0 the head
// (the head wrap, whose picture changes with the expression), 1 the rest
// (the body atlas, whose picture changes with the colour set). Skeleton:
// Body, Head, Hair bones, ArmL, ArmR, Legs, WingL, WingR; one animation
// per racer motion, in the motion table's order.
//
// The enemies are made the same way from shapes of their own (a bat, a
// bee, a ghost, a mushroom), with the enemy motions.
//
// Both keep the bounding sphere the race has always had (the contact
// radius and the centre offset feed the simulation): the solids are fitted
// to it exactly.
//
// The stage obstacles have no skeleton and are made in world units, shaped
// by their name (trunk, rock, dead tree, stump, lantern) and fitted to the
// given half extents exactly, their world box.
#pragma once

#include <string>

class CMesh;

namespace sample {

// The caller deletes the mesh. Textures are named, not loaded.
CMesh* BuildCharacterMesh(const std::string& name, int character, const std::string& headTexture,
                          const std::string& bodyTexture);
// Enemy kind 0-3 with one animation per name of `motions`, in that order.
CMesh* BuildEnemyMesh(const std::string& name, int kind, const std::string& headTexture,
                      const std::string& bodyTexture, const char* const* motions, int motionCount);
// An obstacle about the origin within these half extents (world units: the
// stage draws it at scale 1). The caller deletes the mesh.
CMesh* BuildObstacleMesh(const std::string& name, const std::string& texture, float halfX, float halfY,
                         float halfZ);

} // namespace sample
