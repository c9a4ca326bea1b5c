// The .mdl reader: parses an image held by the binary reader into an empty
// mesh. Every count, size, index and range is checked against the bytes
// that are there and what the mesh holds; a damaged image fails with 0.
#pragma once

#include "engine/io/ReadBinary.h"

class CMesh;
class CqenPackFile;
class CResourceList;

class CAnalysMesh : public CqenReadBinary {
public:
    CAnalysMesh() = default;
    ~CAnalysMesh() override;

    const char* GetClassName() const override { return "CAnalysMesh"; }

    // Reads the loaded bytes into mesh (the name is not used: the caller
    // names the mesh), then builds every model object's buffers. The lists
    // and the pack may be null. 1, or 0 for a damaged image or a failed
    // allocation or buffer; what was appended to the mesh stays there.
    int ReadModel(CMesh* mesh, const char* name, CResourceList* textures, CResourceList* effects,
                  CqenPackFile* pack);

private:
    CResourceList* m_textures = nullptr;
    CResourceList* m_effects = nullptr;
    CqenPackFile* m_pack = nullptr;
};
