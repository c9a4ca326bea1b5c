// The tree a text X file is read into: one node per template instance, each
// with the values read for it and links to the nodes it names by reference.
// Every whole-tree search walks the chain of creation order, so it meets the
// nodes in document order.
#pragma once

#include "engine/math/Math.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CTexture;

// A node's type is its template's index in XTemplateTable.
enum XTemplateType : std::uint8_t {
    XTEMPLATE_MESH = 0,
    XTEMPLATE_MESH_TEXTURE_COORDS = 1,
    XTEMPLATE_MESH_NORMALS = 2,
    XTEMPLATE_MESH_VERTEX_COLORS = 3,
    XTEMPLATE_MESH_MATERIAL_LIST = 4,
    XTEMPLATE_MATERIAL = 5,
    XTEMPLATE_TEXTURE_FILENAME = 6,
    XTEMPLATE_FRAME = 7,
    XTEMPLATE_FRAME_TRANSFORM_MATRIX = 8,
    XTEMPLATE_ANIM_TICKS_PER_SECOND = 9,
    XTEMPLATE_ANIMATION = 10,
    XTEMPLATE_ANIMATION_SET = 11,
    XTEMPLATE_ANIMATION_KEY = 12,
    XTEMPLATE_SKIN_MESH_HEADER = 13,
    XTEMPLATE_SKIN_WEIGHTS = 14,
    XTEMPLATE_RELATION = 15,
    XTEMPLATE_COUNT = 16,
};

inline constexpr const char* XTemplateTable[XTEMPLATE_COUNT] = {
    "Mesh",      "MeshTextureCoords",    "MeshNormals",        "MeshVertexColors", "MeshMaterialList", "Material",
    "TextureFilename", "Frame",          "FrameTransformMatrix", "AnimTicksPerSecond", "Animation",   "AnimationSet",
    "AnimationKey", "XSkinMeshHeader",   "SkinWeights",        "Relation",
};

// Key types of an "AnimationKey" that the model file can hold.
enum XKeyType : std::int32_t {
    XKEY_ROTATION = 0, // w, x, y, z
    XKEY_SCALING = 1,  // x, y, z
    XKEY_POSITION = 2, // x, y, z
};

// Limits of the text form.
inline constexpr std::size_t kXMaxToken = 255;
inline constexpr std::size_t kXMaxReferenceName = 127;
inline constexpr int kXMaxReferences = 4;
inline constexpr std::size_t kXNumberToken8 = 11;
inline constexpr std::size_t kXNumberToken16 = 31;
inline constexpr std::size_t kXNumberToken32 = 59;
// The most corners one face may have: as many as 16-bit indices can name.
inline constexpr std::int32_t kXMaxFaceCorners = 0xFFFF;

// The data record of a node; one kind per template.
struct XRecord {
    virtual ~XRecord() = default;
};

// A face's corners; more than four are a polygon the converter cuts into a
// fan, as other programs' readers do.
struct XFace {
    std::vector<std::uint16_t> index;
};

struct XTextureCoord {
    float u = 0.0f;
    float v = 0.0f;
};

struct XMeshTextureCoordsData : XRecord {
    std::vector<XTextureCoord> coords;
};

struct XMeshNormalsData : XRecord {
    std::vector<Vec3> normals;
    std::vector<XFace> faces;
};

struct XVertexColour {
    std::int32_t vertex = 0; // read, not used: entries are taken in file order
    Vec4 colour;
};

struct XMeshVertexColorsData : XRecord {
    std::vector<XVertexColour> colours;
};

struct XMaterialData;

struct XMeshMaterialListData : XRecord {
    std::int32_t materialCount = 0;
    std::vector<std::int32_t> faceMaterials;
    // Resolved: materialCount entries, each a material.
    std::vector<XMaterialData*> materials;
};

struct XMaterialData : XRecord {
    Vec4 faceColour;
    float power = 0.0f;
    Vec3 specularColour;
    Vec3 emissiveColour;
    // Resolved.
    const char* name = nullptr;
    Vec4 diffuse;
    Vec4 ambient;
    Vec4 specular;
    Vec4 emissive;
    std::int32_t blendMode = 0;
    CTexture* texture = nullptr; // the TextureFilename node's, not owned
    std::int32_t textureCount = 0;
};

// Owns the texture loaded (or only named) while the file was read.
struct XTextureFilenameData : XRecord {
    ~XTextureFilenameData() override;
    CTexture* texture = nullptr;
};

struct XFrameTransformMatrixData : XRecord {
    Matrix4 matrix;
};

struct XFrameData : XRecord {
    const char* name = nullptr;
    XFrameTransformMatrixData* transform = nullptr; // null: the identity
    XFrameData* parent = nullptr;
    std::vector<XFrameData*> children;
    std::uint32_t boneNumber = 0; // set by the converter
};

struct XAnimTicksPerSecondData : XRecord {
    float ticks = 0.0f; // read, not used: key times are taken as ticks
};

// One key: its time and `count` values from `first` in the record's values.
struct XKey {
    std::int32_t time = 0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

struct XAnimationKeyData : XRecord {
    std::int32_t keyType = 0;
    std::vector<XKey> keys;
    std::vector<float> values;
};

struct XAnimationData : XRecord {
    std::vector<XAnimationKeyData*> keys;
    XFrameData* frame = nullptr;
};

struct XAnimationSetData : XRecord {
    const char* name = nullptr;
    std::vector<XAnimationData*> animations;
    std::int32_t endTime = 0;
};

struct XSkinMeshHeaderData : XRecord {
    std::uint16_t maxWeightsPerVertex = 0; // read, not used
    std::uint16_t maxWeightsPerFace = 0;
    std::uint16_t boneCount = 0;
};

struct XMeshData;

struct XSkinWeightsData : XRecord {
    std::string frameName;
    std::vector<std::int32_t> vertices;
    std::vector<float> weights;
    Matrix4 offset;
    // Resolved.
    XFrameData* frame = nullptr;
    XMeshData* mesh = nullptr;
};

struct XRelationData : XRecord {};

// One material's faces in the mesh's index list.
struct XMaterialRange {
    std::int32_t firstIndex = 0;
    std::int32_t indexCount = 0;
};

struct XMeshData : XRecord {
    std::vector<Vec3> vertices;
    std::vector<XFace> faces;
    // Resolved.
    const char* name = nullptr;
    XMeshTextureCoordsData* textureCoords = nullptr;
    XMeshNormalsData* normals = nullptr;
    XMeshVertexColorsData* colours = nullptr;
    XMeshMaterialListData* materialList = nullptr;
    std::vector<std::uint16_t> indices; // triangles, each material's faces together
    std::vector<XMaterialRange> ranges; // one per entry of the material list
    // The list of a mesh written without one: one white material.
    std::unique_ptr<XMeshMaterialListData> defaultMaterialList;
    std::unique_ptr<XMaterialData> defaultMaterial;
};

struct XNode {
    std::uint8_t type = 0;
    std::string name; // empty for an instance without a name
    std::unique_ptr<XRecord> data;
    XNode* parent = nullptr;
    XNode* firstChild = nullptr;
    XNode* lastChild = nullptr;
    XNode* nextSibling = nullptr;
    XNode* references[kXMaxReferences] = {};
    int referenceCount = 0;
    XNode* next = nullptr; // creation order
};

class CqenXModel {
public:
    CqenXModel() = default;
    virtual ~CqenXModel();
    CqenXModel(const CqenXModel&) = delete;
    CqenXModel& operator=(const CqenXModel&) = delete;

    virtual const char* GetClassName() const { return "CqenXModel"; }

    // A node of the type with a zeroed record of its kind, the name copied
    // (null: no name), appended under parent (may be null) and to the chain.
    // Null for a type outside the table.
    XNode* CreateNode(std::uint8_t type, const char* name, XNode* parent);
    // Frees one node that is no longer in the tree (its name, its record and
    // what the record owns, a TextureFilename's texture included).
    static void FreeNode(XNode* node);
    // Every node; the tree is empty afterwards.
    void Clear();

    XNode* GetFirstNode() const { return m_first; }
    std::int32_t GetNodeCount() const { return m_count; }

    std::int32_t CountNodes(std::uint8_t type) const;
    // The records of every node of the type, in document order.
    void CollectNodes(std::uint8_t type, std::vector<XRecord*>& out) const;
    // The first node of the type with exactly this name, or null.
    XNode* FindNode(std::uint8_t type, const char* name) const;
    // The first node of any type with exactly this name, or null (what a
    // reference names).
    XNode* FindNamed(const char* name) const;

    static XNode* FindChild(std::uint8_t type, const XNode* node);
    static XNode* FindReference(std::uint8_t type, const XNode* node);
    static XNode* FindAncestor(std::uint8_t type, const XNode* node);
    static XNode* FindChildOrReference(std::uint8_t type, const XNode* node);
    static XNode* FindAncestorOrReference(std::uint8_t type, const XNode* node);
    static std::int32_t CountLinked(std::uint8_t type, const XNode* node);
    // Children of the type in order, then references of the type in order.
    static void CollectLinked(std::uint8_t type, std::vector<XRecord*>& out, const XNode* node);

private:
    XNode* m_first = nullptr;
    XNode* m_last = nullptr;
    std::int32_t m_count = 0;
    // The first node of each name, and of each type and name: references and
    // frame look-ups would otherwise walk the chain once each.
    std::unordered_map<std::string, XNode*> m_firstByName;
    std::unordered_map<std::string, XNode*> m_firstByTypeAndName;
};

// The record of a node, as the kind its type gives.
template <typename R>
R* XRecordOf(const XNode* node)
{
    return node != nullptr ? static_cast<R*>(node->data.get()) : nullptr;
}
