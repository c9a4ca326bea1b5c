// The reader of text X files: the sixteen templates of XTemplateTable are
// read into a CqenXModel, every other template is skipped whole, and the
// links between the nodes are resolved. A file that is not sound (numbers
// that are not numbers, counts the data does not hold, indices past their
// lists, a text that ends inside an instance, ...) fails as a whole.
#pragma once

#include "engine/io/ReadText.h"

#include <string>
#include <vector>

class CqenXModel;
struct Vec3;
struct XFace;
struct XMeshData;
struct XNode;

class CqenAnalysXFile : public CqenReadText {
public:
    CqenAnalysXFile() = default;
    ~CqenAnalysXFile() override;

    const char* GetClassName() const override { return "CqenAnalysXFile"; }

    // Loads the file and reads it into tree: 1, or 0 when the file cannot be
    // read, is not a text X file, or is not sound (GetErrorText says why).
    int Parse(CqenXModel* tree, const char* path);
    // The same over text already loaded into the reader (LoadFile or
    // LoadMemory), from its first byte.
    int ParseLoaded(CqenXModel* tree);

    // Why the last parse failed; empty after a success.
    const std::string& GetErrorText() const { return m_error; }

protected:
    // Links every node to what it names and derives the meshes' index lists.
    int Resolve(CqenXModel* tree);
    // Triangulates the faces and gives each material its range of indices.
    int FinishMesh(XMeshData* mesh);
    static void GiveDefaultMaterial(XMeshData* mesh);
    // Records why (the first reason of a parse is kept); returns 0.
    int Fail(const char* why);
    int FailAt(const char* why);
    void ClearError() { m_error.clear(); }

private:
    int ReadBody(CqenXModel* tree);
    int ReadReference(CqenXModel* tree, XNode* current, const char* token);
    int ReadInstance(CqenXModel* tree, XNode** current, int type);
    int ReadData(XNode* node);

    // The next token in full; 0 at the end of the text or for a token longer
    // than kXMaxToken.
    int NextToken(std::string& token, bool peek);
    int ReadInt(std::int32_t* out, std::size_t maxChars);
    int ReadCount(std::int32_t* out);
    int ReadFloatValue(float* out);
    int ReadFloats(float* out, int n);
    int ReadPoint(Vec3* out);
    int ReadQuoted(std::string& out);
    int ReadFace(XFace* face, std::size_t limit);
    // A count of points, the points, a count of faces and the faces.
    int ReadPointsAndFaces(std::vector<Vec3>& points, std::vector<XFace>& faces);

    std::string m_error;
};
