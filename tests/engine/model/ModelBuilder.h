// Models for the model tests, made in code instead of binary fixtures:
// - BuildFigure: a small figure (a body, an arm, a two-bone spring chain of
//   hair, a quad weighted to no bone), two animations, a bone group, built
//   with the engine's classes and written by the engine's writer;
// - MdlBytes: a chunk writer for hand-made and damaged images.
#pragma once

#include "engine/math/Math.h"

#include <cstdint>
#include <string>
#include <vector>

class CMesh;

namespace mdltest {

// Frame indices of the figure (frame 0 is the reader's "root").
enum : std::uint32_t {
    kRoot = 0,
    kBody = 1,
    kArm = 2,
    kHair1 = 3,
    kHair2 = 4,
    kFigureFrames = 5,
};

// Where things stand in model space (one unit is one pixel in the draw tests).
inline constexpr float kShoulderX = 4.0f; // the arm's frame origin, under the body
inline constexpr float kArmEnd = 20.0f;   // the arm runs along +x from the shoulder
inline constexpr float kArmHalfWidth = 2.0f;
inline constexpr float kHairTop = -4.0f;  // Hair1's origin; Hair2's is 6 below
inline constexpr float kFreeX = -20.0f;   // the quad weighted to no bone: x -20..-16, y -20..-16
inline constexpr float kFreeY = -20.0f;

// Vertex colours.
inline constexpr float kBodyColour[4] = {1, 0, 0, 1};
inline constexpr float kArmColour[4] = {0, 1, 0, 1};
inline constexpr float kHairColour[4] = {0, 0, 1, 1};
inline constexpr float kFreeColour[4] = {1, 1, 0, 1};

// Animation 0 "Wave": the arm turns about z from 0 to kWaveDegrees over
// 4800 ticks (one second). Animation 1 "Stretch": the arm's scale goes from
// (1, 1, 1) to (2, 1, 1) and its position from (4, 0, 0) to (4, 4, 0) over
// 4800 ticks, and the body turns from 0 to 30 degrees about z.
inline constexpr float kWaveDegrees = 90.0f;
inline constexpr float kStretchBodyDegrees = 30.0f;

// The quaternion of a turn about z, in the engine's (x, y, z, w) order.
Quaternion TurnZ(float degrees);

struct FigureOptions {
    int extraBones = 0;           // more frames under the body (76+ frames draw on the CPU path)
    bool springs = true;          // the hair bones are spring bones
    bool identityOffsets = false; // offsets left to the rest pose to compute
    bool extras = false;          // a textured material, an effect file, a sub-mesh, a block grid
    float hairDamping = 2.0f;
};

// The figure in memory (no device needed); the caller deletes it.
CMesh* BuildFigure(const FigureOptions& options = {});
// The figure's .mdl image, as the engine's writer writes it.
std::string FigureBytes(const FigureOptions& options = {});

// A raw chunk writer. Open writes the type and a size that Close fills in
// with the payload's length (unless a size is given or set), and Close
// writes the -1.
class MdlBytes {
public:
    MdlBytes& Magic();
    MdlBytes& I32(std::int32_t v);
    MdlBytes& U16(std::uint16_t v);
    MdlBytes& F32(float v);
    MdlBytes& Str(const char* s); // with its NUL; null is the NUL alone
    MdlBytes& V3(float x, float y, float z);
    MdlBytes& Identity(); // a Matrix4
    MdlBytes& Translation(float x, float y, float z);
    MdlBytes& Raw(const std::string& bytes);

    MdlBytes& Open(std::int32_t type);
    MdlBytes& OpenSized(std::int32_t type, std::int32_t size); // the size stays as given
    MdlBytes& Close();

    // Whole chunks, closed.
    MdlBytes& Vertices(const std::vector<Vec3>& positions, std::uint32_t flags = 0x1);
    MdlBytes& Indices(const std::vector<std::int32_t>& indices, const std::vector<std::pair<int, int>>& subsets);
    MdlBytes& OneMaterial(const char* name = "m");
    // A bone with one weight per listed vertex of object 0 (weight 1).
    MdlBytes& Bone(const char* name, const char* parent, const std::vector<std::int32_t>& vertices = {},
                   std::int32_t springKind = 0);

    const std::string& str() const { return m_bytes; }
    std::size_t size() const { return m_bytes.size(); }

private:
    std::string m_bytes;
    std::vector<std::pair<std::size_t, bool>> m_open; // payload start, size given
};

// A well-formed image with one triangle object and a material, for the
// damaged-image cases to change one thing of.
std::string TriangleBytes();

} // namespace mdltest
