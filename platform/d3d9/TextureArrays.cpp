/*
 * Place drives everything here: it returns the layer a texture already has, or takes a free one,
 * or grows a full shelf, or makes a new shelf, in that order. Each placement is recorded twice, in
 * m_placed by texture name and in the shelf's holders by layer, and Place and Forget keep the two
 * in step. Shelves are only appended until Release, so a shelf index stays good while the GL name
 * behind it changes with Grow. GL may hand out a deleted name again, so Forget has to run before a
 * new texture gets that name.
 */
#include "platform/d3d9/TextureArrays.h"

#include "platform/d3d9/Formats.h"
#include "platform/d3d9/Resources.h"

#include <algorithm>

namespace qplat::d3d9 {

namespace {

// Sprites and glyph pages: larger pictures are not worth a copy.
constexpr UINT kMaxTexels = 256 * 256;
// Doubling takes a shelf through 4, 8, 16 and 32 layers; after that, further textures of its kind
// need another shelf.
constexpr std::size_t kFirstLayers = 4;
constexpr std::size_t kMostLayers = 32;

} // namespace

void TextureArrays::Release()
{
    for (Shelf& s : m_shelves)
        glDeleteTextures(1, &s.name);
    m_shelves.clear();
    m_placed.clear();
}

// All of this has to match because the layers share one storage and one swizzle, and
// glCopyImageSubData neither scales nor converts.
bool TextureArrays::Fits(const Shelf& shelf, const Texture& texture) const
{
    GlFormat f;
    if (!GlFormatOf(texture.m_format, f))
        return false;
    const Texture::Level& top = texture.m_levels[0];
    return shelf.width == top.width && shelf.height == top.height && shelf.levels == texture.m_levels.size() &&
           shelf.internal == f.internal && shelf.format == f.format && shelf.type == f.type &&
           std::equal(f.swizzle, f.swizzle + 4, shelf.swizzle);
}

GLuint TextureArrays::MakeStorage(const Shelf& shelf, std::size_t layers)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D_ARRAY, name);
    // Each side halves per level but stops at 1: a 64 by 16 shelf has 2 by 1 at level 5, where 16
    // >> 5 alone would give 0. The layer count stays the same on every level.
    for (UINT l = 0; l < shelf.levels; ++l)
        glTexImage3D(GL_TEXTURE_2D_ARRAY, static_cast<GLint>(l), shelf.internal,
                     static_cast<GLsizei>(std::max(1u, shelf.width >> l)),
                     static_cast<GLsizei>(std::max(1u, shelf.height >> l)), static_cast<GLsizei>(layers), 0,
                     shelf.format, shelf.type, nullptr);
    // Levels past the last one are never allocated, and the texture would count as incomplete if
    // GL expected them.
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(shelf.levels) - 1);
    glTexParameteriv(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_SWIZZLE_RGBA, shelf.swizzle);
    return name;
}

int TextureArrays::MakeShelf(const Texture& texture)
{
    GlFormat f;
    GlFormatOf(texture.m_format, f);
    Shelf s;
    s.width = texture.m_levels[0].width;
    s.height = texture.m_levels[0].height;
    s.levels = static_cast<UINT>(texture.m_levels.size());
    s.internal = f.internal;
    s.format = f.format;
    s.type = f.type;
    s.texelBytes = f.bytes;
    std::copy(f.swizzle, f.swizzle + 4, s.swizzle);
    // The length of holders is the shelf's layer count. 0 can mark a free layer because GL never
    // generates it as a texture name.
    s.holders.assign(kFirstLayers, 0);
    s.name = MakeStorage(s, kFirstLayers);
    ++m_generation;
    m_shelves.push_back(std::move(s));
    return static_cast<int>(m_shelves.size()) - 1;
}

bool TextureArrays::Grow(Shelf& shelf)
{
    const std::size_t layers = shelf.holders.size();
    if (layers >= kMostLayers)
        return false;
    const std::size_t more = std::min(kMostLayers, layers * 2);
    const GLuint name = MakeStorage(shelf, more);
    // Old layers keep their numbers in the new storage, so the entries in m_placed stay right.
    for (UINT l = 0; l < shelf.levels; ++l)
        glCopyImageSubData(shelf.name, GL_TEXTURE_2D_ARRAY, static_cast<GLint>(l), 0, 0, 0, name, GL_TEXTURE_2D_ARRAY,
                           static_cast<GLint>(l), 0, 0, 0, static_cast<GLsizei>(std::max(1u, shelf.width >> l)),
                           static_cast<GLsizei>(std::max(1u, shelf.height >> l)), static_cast<GLsizei>(layers));
    glDeleteTextures(1, &shelf.name);
    shelf.name = name;
    shelf.holders.resize(more, 0);
    ++m_generation;
    return true;
}

// Free layers count too. A 64 by 64 shelf with two levels, 4 bytes a texel and 4 layers gives
// (4096 + 1024) * 4 * 4 = 81920.
std::size_t TextureArrays::Bytes() const
{
    std::size_t bytes = 0;
    for (const Shelf& s : m_shelves) {
        std::size_t layer = 0;
        for (UINT l = 0; l < s.levels; ++l)
            layer += static_cast<std::size_t>(std::max(1u, s.width >> l)) * std::max(1u, s.height >> l);
        bytes += layer * s.texelBytes * s.holders.size();
    }
    return bytes;
}

void TextureArrays::Copy(const Texture& texture, const Placement& at)
{
    const Shelf& s = m_shelves[static_cast<std::size_t>(at.shelf)];
    for (UINT l = 0; l < s.levels; ++l)
        glCopyImageSubData(texture.m_gl, GL_TEXTURE_2D, static_cast<GLint>(l), 0, 0, 0, s.name, GL_TEXTURE_2D_ARRAY,
                           static_cast<GLint>(l), 0, 0, at.layer, static_cast<GLsizei>(std::max(1u, s.width >> l)),
                           static_cast<GLsizei>(std::max(1u, s.height >> l)), 1);
}

bool TextureArrays::Place(Texture& texture, int shelf, int& placedShelf, float& layer)
{
    // Upload comes last, so a texture turned away by the other tests is not uploaded for nothing.
    // The limit is on the area, so 512 by 128 still passes.
    if (!m_available || (texture.m_info.usage & D3DUSAGE_RENDERTARGET) != 0 || texture.m_levels.empty() ||
        texture.m_levels[0].width * texture.m_levels[0].height > kMaxTexels || !texture.Upload())
        return false;
    auto it = m_placed.find(texture.m_gl);
    if (it != m_placed.end()) {
        Placement& p = it->second;
        // A texture has one layer at most: it is neither moved nor copied a second time to satisfy
        // a request for another shelf.
        if (shelf >= 0 && p.shelf != shelf)
            return false;
        // The picture changed since it was copied; the same layer is overwritten, so the layer
        // number handed out before still holds.
        if (p.version != texture.m_version) {
            Copy(texture, p);
            p.version = texture.m_version;
        }
        placedShelf = p.shelf;
        layer = static_cast<float>(p.layer);
        return true;
    }
    // A free layer in a shelf of its kind, or a new shelf.
    int chosen = -1, free = -1;
    for (std::size_t i = 0; i < m_shelves.size() && chosen < 0; ++i) {
        if ((shelf >= 0 && static_cast<int>(i) != shelf) || !Fits(m_shelves[i], texture))
            continue;
        const auto& h = m_shelves[i].holders;
        const auto slot = std::find(h.begin(), h.end(), 0u);
        if (slot != h.end()) {
            chosen = static_cast<int>(i);
            free = static_cast<int>(slot - h.begin());
        }
    }
    // A full shelf of its kind grows before another is made: one shelf
    // keeps sprites of one size in one merged draw.
    for (std::size_t i = 0; i < m_shelves.size() && chosen < 0; ++i) {
        // The first loop found no free layer, so a shelf that passes here is full.
        if ((shelf >= 0 && static_cast<int>(i) != shelf) || !Fits(m_shelves[i], texture))
            continue;
        // Taken before Grow, the old count is the index of the first new layer: a shelf going from
        // 4 to 8 layers gives layer 4.
        const std::size_t had = m_shelves[i].holders.size();
        if (Grow(m_shelves[i])) {
            chosen = static_cast<int>(i);
            free = static_cast<int>(had);
        }
    }
    if (chosen < 0) {
        // A caller bound to one shelf gets false here, before anything is made or recorded.
        if (shelf >= 0)
            return false;
        chosen = MakeShelf(texture);
        free = 0;
    }
    m_shelves[static_cast<std::size_t>(chosen)].holders[static_cast<std::size_t>(free)] = texture.m_gl;
    const Placement p{chosen, free, texture.m_version};
    Copy(texture, p);
    m_placed.emplace(texture.m_gl, p);
    placedShelf = chosen;
    layer = static_cast<float>(free);
    return true;
}

// Names that were never placed are ignored. The shelf keeps its size and the old texels stay in
// the layer until Place hands it to another texture.
void TextureArrays::Forget(GLuint texture)
{
    auto it = m_placed.find(texture);
    if (it == m_placed.end())
        return;
    m_shelves[static_cast<std::size_t>(it->second.shelf)].holders[static_cast<std::size_t>(it->second.layer)] = 0;
    m_placed.erase(it);
}

} // namespace qplat::d3d9
