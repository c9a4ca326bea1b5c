// Copies of small textures as layers of array textures, so that sprites from
// many textures drawn one after another can still be one GL draw: each
// vertex carries the layer of its texture. A shelf is one array of textures
// of one size, level count and format; a texture keeps its layer until it
// goes, and is copied again when its picture changed. A shelf starts with a
// few layers and doubles when it is full, so a size few pictures have costs
// little. Render targets stay
// out (what is drawn into them would not reach the copy). Needs
// glCopyImageSubData (GL 4.3 or ARB_copy_image); without it nothing is placed.
#pragma once

#include "platform/d3d9/GlCalls.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace qplat::d3d9 {

class Texture;

class TextureArrays {
public:
    TextureArrays() = default;
    TextureArrays(const TextureArrays&) = delete;
    TextureArrays& operator=(const TextureArrays&) = delete;

    void Open(bool available) { m_available = available; }
    void Release();

    // Where the texture's picture is: its shelf and layer. The texture is
    // uploaded. shelf >= 0 asks for that shelf only. False when it cannot go
    // there (or in any shelf). Binds GL_TEXTURE_2D_ARRAY on the active unit
    // when it makes a shelf.
    bool Place(Texture& texture, int shelf, int& placedShelf, float& layer);
    std::size_t ShelfCount() const { return m_shelves.size(); }
    // Counts the times a shelf was made or grown (each binds
    // GL_TEXTURE_2D_ARRAY on the active unit, and a grown shelf has a new
    // name).
    std::uint64_t Generation() const { return m_generation; }
    // The bytes the shelves' storage takes.
    std::size_t Bytes() const;
    GLuint ArrayOf(int shelf) const { return m_shelves[static_cast<std::size_t>(shelf)].name; }
    // A texture's GL name went away: its layer is free again.
    void Forget(GLuint texture);

private:
    struct Shelf {
        GLuint name = 0;
        UINT width = 0, height = 0, levels = 0;
        GLint internal = 0;
        GLenum format = 0, type = 0;
        UINT texelBytes = 0;
        GLint swizzle[4] = {};
        std::vector<GLuint> holders; // per layer: the texture it holds, 0 when free
    };
    struct Placement {
        int shelf = 0;
        int layer = 0;
        std::uint64_t version = 0; // the texture's version the layer holds
    };

    int MakeShelf(const Texture& texture);
    // Doubles a full shelf's layers, keeping what they hold; false at the most.
    bool Grow(Shelf& shelf);
    // Makes storage of layers for the shelf's size under a new name, bound.
    static GLuint MakeStorage(const Shelf& shelf, std::size_t layers);
    bool Fits(const Shelf& shelf, const Texture& texture) const;
    void Copy(const Texture& texture, const Placement& at);

    bool m_available = false;
    std::uint64_t m_generation = 0;
    std::vector<Shelf> m_shelves;
    std::unordered_map<GLuint, Placement> m_placed; // by the texture's GL name
};

} // namespace qplat::d3d9
