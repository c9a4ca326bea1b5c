/*
 * Builds the node tree of an X file and answers look-ups in it. CreateNode enters each node in
 * three places at once: the parent and sibling links, the creation chain, and the two name
 * indexes. Searches of the whole model use the chain or the indexes, while the static ones follow
 * only the links of the node they are given. Nodes are freed along the chain, so a node must stay
 * on it until Clear runs.
 */
#include "engine/model/XModel.h"

#include "engine/graphics/Texture.h"

namespace {

// The type picks the record's class here, and XRecordOf later casts by type with no check, so a
// case must return the class its readers expect. A type without a case gives null, which makes
// CreateNode refuse it.
std::unique_ptr<XRecord> NewRecord(std::uint8_t type)
{
    switch (type) {
    case XTEMPLATE_MESH:
        return std::make_unique<XMeshData>();
    case XTEMPLATE_MESH_TEXTURE_COORDS:
        return std::make_unique<XMeshTextureCoordsData>();
    case XTEMPLATE_MESH_NORMALS:
        return std::make_unique<XMeshNormalsData>();
    case XTEMPLATE_MESH_VERTEX_COLORS:
        return std::make_unique<XMeshVertexColorsData>();
    case XTEMPLATE_MESH_MATERIAL_LIST:
        return std::make_unique<XMeshMaterialListData>();
    case XTEMPLATE_MATERIAL:
        return std::make_unique<XMaterialData>();
    case XTEMPLATE_TEXTURE_FILENAME:
        return std::make_unique<XTextureFilenameData>();
    case XTEMPLATE_FRAME:
        return std::make_unique<XFrameData>();
    case XTEMPLATE_FRAME_TRANSFORM_MATRIX:
        return std::make_unique<XFrameTransformMatrixData>();
    case XTEMPLATE_ANIM_TICKS_PER_SECOND:
        return std::make_unique<XAnimTicksPerSecondData>();
    case XTEMPLATE_ANIMATION:
        return std::make_unique<XAnimationData>();
    case XTEMPLATE_ANIMATION_SET:
        return std::make_unique<XAnimationSetData>();
    case XTEMPLATE_ANIMATION_KEY:
        return std::make_unique<XAnimationKeyData>();
    case XTEMPLATE_SKIN_MESH_HEADER:
        return std::make_unique<XSkinMeshHeaderData>();
    case XTEMPLATE_SKIN_WEIGHTS:
        return std::make_unique<XSkinWeightsData>();
    case XTEMPLATE_RELATION:
        return std::make_unique<XRelationData>();
    default:
        return nullptr;
    }
}

std::string TypeAndName(std::uint8_t type, const char* name)
{
    // One type byte, then the name: a Frame (7) called "Arm" gives a four-byte key. Since the type
    // has a fixed width, two different pairs cannot share a key. A Mesh (0) starts its key with a
    // zero byte, which std::string counts like any other.
    std::string key(1, static_cast<char>(type));
    key += name;
    return key;
}

} // namespace

// A material's texture pointer may lead to this same object, so it must not be used once this
// record is gone.
XTextureFilenameData::~XTextureFilenameData()
{
    if (texture != nullptr) {
        texture->Release(0);
        delete texture;
    }
}

CqenXModel::~CqenXModel()
{
    Clear();
}

XNode* CqenXModel::CreateNode(std::uint8_t type, const char* name, XNode* parent)
{
    // Made before the node, so an unknown type returns with nothing allocated or linked.
    std::unique_ptr<XRecord> record = NewRecord(type);
    if (record == nullptr)
        return nullptr;
    auto* node = new XNode();
    node->type = type;
    node->data = std::move(record);
    if (name != nullptr)
        node->name = name;
    // Appending through lastChild keeps siblings in creation order without walking them; FindChild
    // relies on that order to return the first match.
    if (parent != nullptr) {
        node->parent = parent;
        if (parent->lastChild != nullptr)
            parent->lastChild->nextSibling = node;
        else
            parent->firstChild = node;
        parent->lastChild = node;
    }
    if (m_last != nullptr)
        m_last->next = node;
    else
        m_first = node;
    m_last = node;
    ++m_count;
    // try_emplace leaves an existing entry alone, so the first of several equal names wins. With a
    // Mesh "Arm" created before a Frame "Arm", FindNamed gives the mesh and FindNode for the frame
    // type gives the frame. Unnamed nodes share the empty name. The keys are copies, so a later
    // change to node->name would not reach the indexes.
    m_firstByName.try_emplace(node->name, node);
    m_firstByTypeAndName.try_emplace(TypeAndName(type, node->name.c_str()), node);
    return node;
}

// Children and neighbours are raw pointers and are not followed or relinked.
void CqenXModel::FreeNode(XNode* node)
{
    delete node;
}

void CqenXModel::Clear()
{
    // Along the chain, never down the tree: nesting may be deep.
    for (XNode* n = m_first; n != nullptr;) {
        // Read before the node is freed, as the link lives inside it.
        XNode* next = n->next;
        FreeNode(n);
        n = next;
    }
    m_first = nullptr;
    m_last = nullptr;
    m_count = 0;
    // Both indexes hold pointers to the nodes just freed.
    m_firstByName.clear();
    m_firstByTypeAndName.clear();
}

std::int32_t CqenXModel::CountNodes(std::uint8_t type) const
{
    std::int32_t n = 0;
    for (const XNode* node = m_first; node != nullptr; node = node->next)
        n += node->type == type ? 1 : 0;
    return n;
}

// The pointers are borrowed: they last until their nodes are freed.
void CqenXModel::CollectNodes(std::uint8_t type, std::vector<XRecord*>& out) const
{
    out.clear();
    for (const XNode* node = m_first; node != nullptr; node = node->next)
        if (node->type == type)
            out.push_back(node->data.get());
}

XNode* CqenXModel::FindNode(std::uint8_t type, const char* name) const
{
    if (name == nullptr)
        return nullptr;
    const auto it = m_firstByTypeAndName.find(TypeAndName(type, name));
    return it != m_firstByTypeAndName.end() ? it->second : nullptr;
}

XNode* CqenXModel::FindNamed(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    const auto it = m_firstByName.find(name);
    return it != m_firstByName.end() ? it->second : nullptr;
}

// Looks at direct children only, not deeper.
XNode* CqenXModel::FindChild(std::uint8_t type, const XNode* node)
{
    if (node == nullptr)
        return nullptr;
    for (XNode* c = node->firstChild; c != nullptr; c = c->nextSibling)
        if (c->type == type)
            return c;
    return nullptr;
}

XNode* CqenXModel::FindReference(std::uint8_t type, const XNode* node)
{
    if (node == nullptr)
        return nullptr;
    for (int i = 0; i < node->referenceCount; ++i)
        if (node->references[i]->type == type)
            return node->references[i];
    return nullptr;
}

// Starts at the parent, so the node itself is not a candidate, and the nearest match wins.
XNode* CqenXModel::FindAncestor(std::uint8_t type, const XNode* node)
{
    if (node == nullptr)
        return nullptr;
    for (XNode* a = node->parent; a != nullptr; a = a->parent)
        if (a->type == type)
            return a;
    return nullptr;
}

// A nested node takes precedence over a referenced one.
XNode* CqenXModel::FindChildOrReference(std::uint8_t type, const XNode* node)
{
    XNode* found = FindChild(type, node);
    return found != nullptr ? found : FindReference(type, node);
}

XNode* CqenXModel::FindAncestorOrReference(std::uint8_t type, const XNode* node)
{
    XNode* found = FindAncestor(type, node);
    return found != nullptr ? found : FindReference(type, node);
}

// Counts the same links that CollectLinked gathers, so the two must change together. Two child
// materials and one referenced material give 3.
std::int32_t CqenXModel::CountLinked(std::uint8_t type, const XNode* node)
{
    if (node == nullptr)
        return 0;
    std::int32_t n = 0;
    for (const XNode* c = node->firstChild; c != nullptr; c = c->nextSibling)
        n += c->type == type ? 1 : 0;
    for (int i = 0; i < node->referenceCount; ++i)
        n += node->references[i]->type == type ? 1 : 0;
    return n;
}

void CqenXModel::CollectLinked(std::uint8_t type, std::vector<XRecord*>& out, const XNode* node)
{
    // Cleared before the null test, so a null node leaves an empty list and not the caller's old
    // one.
    out.clear();
    if (node == nullptr)
        return;
    for (const XNode* c = node->firstChild; c != nullptr; c = c->nextSibling)
        if (c->type == type)
            out.push_back(c->data.get());
    for (int i = 0; i < node->referenceCount; ++i)
        if (node->references[i]->type == type)
            out.push_back(node->references[i]->data.get());
}
