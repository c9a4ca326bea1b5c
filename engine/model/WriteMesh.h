// The .mdl writer: a mesh as the reader reads it back.
#pragma once

#include <string>

class CMesh;

class CWriteMesh {
public:
    CWriteMesh() = default;
    virtual ~CWriteMesh() = default;
    CWriteMesh(const CWriteMesh&) = delete;
    CWriteMesh& operator=(const CWriteMesh&) = delete;

    virtual const char* GetClassName() const { return "CWriteMesh"; }

    // Writes the whole file under a temporary name and renames it over path
    // only when every byte reached the disk: 1, or 0 (the old file, if any,
    // stays as it was).
    int Write(const CMesh* mesh, const char* path);

    // The file's bytes; false when the mesh cannot be written as a file the
    // reader reads back (a block grid whose cell count is not its size).
    static bool Encode(const CMesh& mesh, std::string& out);
};
