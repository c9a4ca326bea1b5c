/*
 * Reads the text form of an X file into a tree of nodes in two passes. ParseLoaded checks the
 * header and runs ReadBody, which walks the tokens, creates a node for each known template and has
 * ReadData fill its record. Resolve then follows nesting and references to link the records and
 * builds the meshes' index lists. The passes share the reader's position in the loaded text and
 * one error string that keeps the first reason. A failure travels up as 0 to ParseLoaded, which
 * empties the tree, so a caller gets a whole tree or an empty one.
 */
#include "engine/model/AnalysXFile.h"

#include "engine/graphics/Texture.h"
#include "engine/model/XModel.h"
#include "platform/win32/CodePage.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Commas and semicolons count as blanks, so the field readers below ask for the next number and
// never look for a separator. Braces and quotes are not in the set and can arrive joined to a
// token, which ReadReference and ReadInstance allow for.
constexpr char kDelimiters[] = " \r\n\t,;";
// ParseLoaded tests bytes 0 to 3 and 8 to 11 of the header. The other eight are passed over
// unchecked, and the body starts at byte 16.
constexpr std::uint32_t kHeaderSize = 16;
// Big enough that a token longer than kXMaxToken shows as longer, though
// the reader never splits a double-byte character.
constexpr std::size_t kTokenBuffer = 2 * (kXMaxToken + 1);

// The first `c` in `s` that is a character of its own, not the trail byte of
// a double-byte character (0x7B and 0x7D can be trail bytes).
std::size_t FindSingleByte(const std::string& s, char c)
{
    for (std::size_t i = 0; i < s.size();) {
        // A lead byte takes the next byte with it, so a trail byte is never compared with `c`. A
        // lead byte that ends the string has no partner and is compared as a single byte.
        if (IsDBCSLeadByte(static_cast<BYTE>(s[i])) && i + 1 < s.size()) {
            i += 2;
            continue;
        }
        if (s[i] == c)
            return i;
        ++i;
    }
    return std::string::npos;
}

// The index doubles as the node's type, so XTemplateTable must stand in the order of the
// XTEMPLATE_ values. The comparison is exact, case included; -1 sends ReadBody into its skipping
// branch.
int TemplateIndex(const std::string& token)
{
    for (int i = 0; i < XTEMPLATE_COUNT; ++i)
        if (token == XTemplateTable[i])
            return i;
    return -1;
}

// Accepts an optional sign and then digits to the very end of the token, so "12a", "-" and an
// empty string are refused. `*out` is written only on success.
bool ParseWholeInt(const std::string& s, std::int32_t* out)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    if (i == s.size())
        return false;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
        // Stopping at the first value above 2^31 keeps `v` far from overflow however many digits
        // follow. 2147483648 itself must pass here because "-2147483648" is valid; without the
        // minus sign the range test below refuses it.
        if (v > std::int64_t{1} << 31)
            return false;
    }
    if (negative)
        v = -v;
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return false;
    *out = static_cast<std::int32_t>(v);
    return true;
}

bool ParseWholeFloat(const std::string& s, float* out)
{
    const char* p = s.data();
    const char* end = s.data() + s.size();
    // std::from_chars takes a leading minus but no plus, so one plus is stepped over by hand. A
    // second one is refused.
    if (p < end && *p == '+')
        ++p;
    if (p == end || *p == '+')
        return false;
    double d = 0.0;
    // The C locale's form, whatever the process locale.
    const std::from_chars_result r = std::from_chars(p, end, d, std::chars_format::general);
    // The pointer test refuses a number with a tail, such as "1.5x". The finite test is needed
    // because from_chars also accepts the words "inf" and "nan".
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(d))
        return false;
    // The value is parsed as a double, so one like 1e39 is finite up to this point. It is refused
    // before the cast, since it has no finite float.
    if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        return false;
    *out = static_cast<float>(d);
    return true;
}

} // namespace

CqenAnalysXFile::~CqenAnalysXFile()
{
    CqenReadText::Clear();
}

int CqenAnalysXFile::Fail(const char* why)
{
    // An inner method has often set a more exact reason before its caller fails too, so a later
    // reason must not replace it.
    if (m_error.empty())
        m_error = why;
    return 0;
}

int CqenAnalysXFile::FailAt(const char* why)
{
    // Leaving early keeps the first reason and also saves counting lines for a message that would
    // be dropped.
    if (!m_error.empty())
        return 0;
    // The line of the position, for a person reading the file.
    std::uint32_t line = 1;
    for (std::uint32_t i = 0; i < m_position && i < m_size; ++i)
        line += m_data[i] == '\n' ? 1 : 0;
    m_error = std::string(why) + " (line " + std::to_string(line) + ")";
    return 0;
}

int CqenAnalysXFile::Parse(CqenXModel* tree, const char* path)
{
    m_error.clear();
    if (tree == nullptr || path == nullptr)
        return Fail("no tree or no path");
    // Cleared before loading, so a file that cannot be read does not leave the previous model in
    // the tree.
    tree->Clear();
    if (!LoadFile(path))
        return Fail("the file cannot be read");
    return ParseLoaded(tree);
}

int CqenAnalysXFile::ParseLoaded(CqenXModel* tree)
{
    // Cleared again because this is also an entry point of its own, for text loaded by the caller.
    m_error.clear();
    if (tree == nullptr)
        return Fail("no tree");
    tree->Clear();
    // The size test must come before the comparisons, which read up to byte 11 of the data.
    if (m_data == nullptr || m_size < kHeaderSize || std::memcmp(m_data, "xof ", 4) != 0 ||
        std::memcmp(m_data + 8, "txt ", 4) != 0)
        return Fail("not a text X file");
    // LoadFile ends the text with a NUL; any other NUL is not text.
    const void* nul = std::memchr(m_data, 0, m_size);
    // memchr gives the first NUL, so this passes only when there is none or when the first is the
    // last byte. Tokens are handled as C strings, and an earlier NUL would cut one short and look
    // like the end of the text.
    if (nul != nullptr && static_cast<const std::uint8_t*>(nul) != m_data + m_size - 1)
        return Fail("a NUL byte inside the text");
    SetPosition(kHeaderSize);
    SetDelimiters(kDelimiters);
    // Resolve needs every node in place, because skin weights may name a frame that stands later
    // in the file. It is not run after a failed read.
    if (!ReadBody(tree) || !Resolve(tree)) {
        tree->Clear();
        return 0;
    }
    return 1;
}

// Gives 1 with a token, 0 at the end of the text and -1 for an overlong token. With -1 the reason
// is already recorded, so callers just return 0; with 0 each caller decides whether the end is an
// error at that place. A peeked token stays unread.
int CqenAnalysXFile::NextToken(std::string& token, bool peek)
{
    char buffer[kTokenBuffer];
    const int r = peek ? PeekToken(buffer) : ReadToken(buffer);
    if (r != 0 || buffer[0] == 0)
        return 0; // the end of the text (or its closing NUL)
    const std::size_t n = std::strlen(buffer);
    if (n > kXMaxToken) {
        FailAt("a token longer than 255 bytes");
        return -1;
    }
    token.assign(buffer, n);
    return 1;
}

int CqenAnalysXFile::ReadBody(CqenXModel* tree)
{
    // The innermost instance still open, or null at the top level. ReadInstance moves it down to
    // the new node and a closing brace moves it back to the parent.
    XNode* current = nullptr;
    std::string token;
    for (;;) {
        // Only peeked, because each branch below consumes the token in its own way.
        const int r = NextToken(token, true);
        if (r < 0)
            return 0;
        if (r == 0)
            break;
        // ReadInstance has already taken an instance's own opening brace, so a brace met here
        // starts a reference to another node.
        if (token[0] == '{') {
            if (!ReadReference(tree, current, token.c_str()))
                return 0;
            continue;
        }
        if (token[0] == '}') {
            // A closing brace at the top level has no instance to close and is passed over without
            // an error.
            if (current != nullptr)
                current = current->parent;
            Expect("}");
            continue;
        }
        const int type = TemplateIndex(token);
        if (type < 0) {
            // A template declaration, an unknown template or stray data:
            // up to the next "{" and past its matching "}".
            if (Expect("{") != 0)
                break; // no block follows: the text is over
            for (int depth = 1; depth > 0;) {
                if (FindAny("{}") != 0)
                    return FailAt("the text ends inside a skipped block");
                // FindAny stops on the brace, and the increment steps past it so the next search
                // moves on. For "{ a { b } c }" the depth starts at 1 after the first brace, then
                // goes 2, 1, 0.
                depth += m_data[m_position++] == '{' ? 1 : -1;
            }
            continue;
        }
        if (!ReadInstance(tree, &current, type))
            return 0;
    }
    // Each open instance waits for its closing brace, so a node left here means the text was cut
    // off.
    if (current != nullptr)
        return FailAt("the text ends inside an instance");
    return 1;
}

// Handles "{ Name }", "{Name }", "{Name}" and "{ Name}". The token holding the name is only
// peeked, and the Expect call below moves past it together with the closing brace. The target is
// looked up at once, so only a node that stands earlier in the text can be found.
int CqenAnalysXFile::ReadReference(CqenXModel* tree, XNode* current, const char* token)
{
    std::string name;
    if (token[1] == 0) {
        ReadToken(nullptr, 0); // the brace alone
        const int r = NextToken(name, true);
        if (r < 0)
            return 0;
        if (r == 0)
            return FailAt("the text ends inside a reference");
    } else {
        name = token + 1;
    }
    // With "{Name}" the name arrives as "Name}" and is cut to "Name". With "{ }" it is the brace
    // alone and becomes empty, which is accepted and ignored.
    const std::size_t close = FindSingleByte(name, '}');
    if (close != std::string::npos)
        name.resize(close);
    if (name.size() > kXMaxReferenceName)
        return FailAt("a reference name longer than 127 bytes");
    if (Expect("}") != 0)
        return FailAt("a reference without its closing brace");
    if (name.empty() || current == nullptr)
        return 1; // names nothing, or stands at the top level
    XNode* found = tree->FindNamed(name.c_str());
    // A name that matches no node is not an error, and it uses up none of the instance's reference
    // slots.
    if (found == nullptr)
        return 1;
    // The references are a fixed array, so the count has to be tested before the write below.
    if (current->referenceCount == kXMaxReferences)
        return FailAt("more than four references in one instance");
    current->references[current->referenceCount++] = found;
    return 1;
}

// Accepts "Frame {", "Frame Name {" and "Frame Name{". On success the new node is the open
// instance, its own data has been read, and the position is where its children, references or
// closing brace follow for ReadBody.
int CqenAnalysXFile::ReadInstance(CqenXModel* tree, XNode** current, int type)
{
    ReadToken(nullptr, 0); // the template's name
    std::string next;
    int r = NextToken(next, true);
    if (r < 0)
        return 0;
    if (r == 0)
        return FailAt("the text ends after a template name");
    std::string name;
    if (next[0] != '{') {
        const std::size_t brace = FindSingleByte(next, '{');
        if (brace != std::string::npos) {
            // The name and the brace share one token, which is left unread: the Expect call below
            // passes both. With "Root{" the name is "Root".
            name = next.substr(0, brace);
        } else {
            name = next;
            ReadToken(nullptr, 0);
            std::string after;
            r = NextToken(after, true);
            if (r < 0)
                return 0;
            if (r == 0 || after[0] != '{')
                return FailAt("an instance without its opening brace");
        }
    }
    // The tree owns the node and the open instance becomes its parent; at the top level the parent
    // is null. An unnamed instance gets an empty name, which Resolve turns into null.
    XNode* node = tree->CreateNode(static_cast<std::uint8_t>(type), name.c_str(), *current);
    if (node == nullptr)
        return Fail("out of memory");
    Expect("{");
    *current = node;
    return ReadData(node);
}

int CqenAnalysXFile::ReadInt(std::int32_t* out, std::size_t maxChars)
{
    std::string token;
    const int r = NextToken(token, false);
    if (r < 0)
        return 0;
    if (r == 0)
        return FailAt("the text ends inside the data");
    // The limit is on the length of the text, sign and leading zeros included, so a long token is
    // refused even if its value would fit.
    if (token.size() > maxChars)
        return FailAt("a number token too long for its field");
    if (!ParseWholeInt(token, out))
        return FailAt("an integer was expected");
    return 1;
}

int CqenAnalysXFile::ReadCount(std::int32_t* out)
{
    if (!ReadInt(out, kXNumberToken32))
        return 0;
    // Every element takes at least one byte of text.
    if (*out < 0 || static_cast<std::uint32_t>(*out) > m_size - m_position)
        return FailAt("a count the data cannot hold");
    return 1;
}

int CqenAnalysXFile::ReadFloatValue(float* out)
{
    std::string token;
    const int r = NextToken(token, false);
    if (r < 0)
        return 0;
    if (r == 0)
        return FailAt("the text ends inside the data");
    if (token.size() > kXNumberToken32)
        return FailAt("a number token too long for its field");
    if (!ParseWholeFloat(token, out))
        return FailAt("a finite number was expected");
    return 1;
}

int CqenAnalysXFile::ReadFloats(float* out, int n)
{
    for (int i = 0; i < n; ++i)
        if (!ReadFloatValue(out + i))
            return 0;
    return 1;
}

int CqenAnalysXFile::ReadPoint(Vec3* out)
{
    // The && chain fixes the order x, y, z and stops at the first bad number.
    return ReadFloatValue(&out->x) && ReadFloatValue(&out->y) && ReadFloatValue(&out->z) ? 1 : 0;
}

int CqenAnalysXFile::ReadQuoted(std::string& out)
{
    std::string token;
    const int r = NextToken(token, true);
    if (r < 0)
        return 0;
    if (r == 0 || token[0] != '"')
        return FailAt("a quoted string was expected");
    // The peek above left the opening quote for ReadString, which reads the whole quoted text. The
    // buffer it returns belongs to this method, so it is copied and then released with
    // AlignedFree. A null result becomes an empty string.
    char* s = ReadString();
    out = s != nullptr ? s : "";
    AlignedFree(s);
    return 1;
}

// `limit` is the length of the point list the face refers to, so that list must be read first. The
// lower bound of three corners also matters later: FinishMesh subtracts two from the corner count
// without testing it.
int CqenAnalysXFile::ReadFace(XFace* face, std::size_t limit)
{
    std::int32_t count = 0;
    if (!ReadInt(&count, kXNumberToken32))
        return 0;
    if (count < 3 || count > kXMaxFaceCorners)
        return FailAt("a face of fewer than three vertices or too many");
    // Grown as the indices are read, so a count past the data allocates nothing.
    face->index.clear();
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t v = 0;
        if (!ReadInt(&v, kXNumberToken16))
            return 0;
        // The indices are stored in 16 bits. In a list of 70000 points, index 65536 is within the
        // list and still refused, as the cast would turn it into 0.
        if (v < 0 || static_cast<std::size_t>(v) >= limit || v > 0xFFFF)
            return FailAt("a face index past its list");
        face->index.push_back(static_cast<std::uint16_t>(v));
    }
    return 1;
}

// Serves both meshes and their normals, which are laid out alike; the faces of a normals record
// index its normals, not the mesh's vertices.
int CqenAnalysXFile::ReadPointsAndFaces(std::vector<Vec3>& points, std::vector<XFace>& faces)
{
    std::int32_t n = 0;
    if (!ReadCount(&n))
        return 0;
    points.resize(static_cast<std::size_t>(n));
    for (Vec3& v : points)
        if (!ReadPoint(&v))
            return 0;
    if (!ReadCount(&n))
        return 0;
    faces.resize(static_cast<std::size_t>(n));
    for (XFace& f : faces)
        if (!ReadFace(&f, points.size()))
            return 0;
    return 1;
}

// Reads only the fields of the node's own template, in the order they stand in the text. Nested
// instances are left to ReadBody, and whatever depends on other nodes is left to Resolve.
int CqenAnalysXFile::ReadData(XNode* node)
{
    std::int32_t n = 0;
    switch (node->type) {
    case XTEMPLATE_MESH: {
        auto* d = XRecordOf<XMeshData>(node);
        return ReadPointsAndFaces(d->vertices, d->faces);
    }
    case XTEMPLATE_MESH_TEXTURE_COORDS: {
        auto* d = XRecordOf<XMeshTextureCoordsData>(node);
        if (!ReadCount(&n))
            return 0;
        d->coords.resize(static_cast<std::size_t>(n));
        for (XTextureCoord& c : d->coords)
            if (!ReadFloats(&c.u, 1) || !ReadFloats(&c.v, 1))
                return 0;
        return 1;
    }
    case XTEMPLATE_MESH_NORMALS: {
        auto* d = XRecordOf<XMeshNormalsData>(node);
        return ReadPointsAndFaces(d->normals, d->faces);
    }
    case XTEMPLATE_MESH_VERTEX_COLORS: {
        auto* d = XRecordOf<XMeshVertexColorsData>(node);
        if (!ReadCount(&n))
            return 0;
        d->colours.resize(static_cast<std::size_t>(n));
        for (XVertexColour& c : d->colours)
            if (!ReadInt(&c.vertex, kXNumberToken32) || !ReadFloats(&c.colour.x, 1) || !ReadFloats(&c.colour.y, 1) ||
                !ReadFloats(&c.colour.z, 1) || !ReadFloats(&c.colour.w, 1))
                return 0;
        return 1;
    }
    case XTEMPLATE_MESH_MATERIAL_LIST: {
        auto* d = XRecordOf<XMeshMaterialListData>(node);
        // ReadCount also keeps the material count from being negative, which Resolve and
        // FinishMesh count on when they cast it to an unsigned size. The face entries are checked
        // in FinishMesh, where the mesh is known.
        if (!ReadCount(&d->materialCount) || !ReadCount(&n))
            return 0;
        d->faceMaterials.resize(static_cast<std::size_t>(n));
        for (std::int32_t& m : d->faceMaterials)
            if (!ReadInt(&m, kXNumberToken32))
                return 0;
        return 1;
    }
    case XTEMPLATE_MATERIAL: {
        auto* d = XRecordOf<XMaterialData>(node);
        Vec4& c = d->faceColour;
        Vec3& s = d->specularColour;
        Vec3& e = d->emissiveColour;
        // Eleven numbers in file order: four of face colour, the power, three of specular and
        // three of emissive colour.
        return ReadFloats(&c.x, 1) && ReadFloats(&c.y, 1) && ReadFloats(&c.z, 1) && ReadFloats(&c.w, 1) &&
                       ReadFloatValue(&d->power) && ReadFloats(&s.x, 1) && ReadFloats(&s.y, 1) && ReadFloats(&s.z, 1) &&
                       ReadFloats(&e.x, 1) && ReadFloats(&e.y, 1) && ReadFloats(&e.z, 1)
                   ? 1
                   : 0;
    }
    case XTEMPLATE_TEXTURE_FILENAME: {
        auto* d = XRecordOf<XTextureFilenameData>(node);
        std::string file;
        if (!ReadQuoted(file))
            return 0;
        d->texture = new CTexture();
        if (d->texture == nullptr)
            return Fail("out of memory");
        // Loaded onto the device when there is one; the name is what the
        // model file keeps either way.
        if (!file.empty() && !d->texture->LoadFromFile(file.c_str()))
            d->texture->SetName(file.c_str());
        return 1;
    }
    case XTEMPLATE_FRAME_TRANSFORM_MATRIX:
        return ReadFloats(XRecordOf<XFrameTransformMatrixData>(node)->matrix.m, 16);
    case XTEMPLATE_ANIM_TICKS_PER_SECOND:
        return ReadFloatValue(&XRecordOf<XAnimTicksPerSecondData>(node)->ticks);
    case XTEMPLATE_ANIMATION_KEY: {
        auto* d = XRecordOf<XAnimationKeyData>(node);
        if (!ReadInt(&d->keyType, kXNumberToken32))
            return 0;
        // The model file holds these three kinds only.
        if (d->keyType != XKEY_ROTATION && d->keyType != XKEY_SCALING && d->keyType != XKEY_POSITION)
            return FailAt("a key type other than rotation, scaling or position");
        const std::int32_t want = d->keyType == XKEY_ROTATION ? 4 : 3;
        if (!ReadCount(&n))
            return 0;
        // Resolve takes the last key of every record for the end time, so an empty record must not
        // get past this point.
        if (n == 0)
            return FailAt("a key record without keys");
        d->keys.resize(static_cast<std::size_t>(n));
        for (XKey& k : d->keys) {
            std::int32_t values = 0;
            if (!ReadInt(&k.time, kXNumberToken32) || !ReadCount(&values))
                return 0;
            if (k.time < 0)
                return FailAt("a negative key time");
            if (values != want)
                return FailAt("a key with other than the values of its type");
            // The values of all keys share one array and each key keeps its start and length in
            // it. Two rotation keys start at 0 and 4, two position keys at 0 and 3. An index is
            // kept because the resize below may move the array.
            k.first = static_cast<std::uint32_t>(d->values.size());
            k.count = static_cast<std::uint32_t>(values);
            d->values.resize(d->values.size() + static_cast<std::size_t>(values));
            if (!ReadFloats(d->values.data() + k.first, values))
                return 0;
        }
        return 1;
    }
    case XTEMPLATE_SKIN_MESH_HEADER: {
        auto* d = XRecordOf<XSkinMeshHeaderData>(node);
        std::uint16_t* fields[3] = {&d->maxWeightsPerVertex, &d->maxWeightsPerFace, &d->boneCount};
        for (std::uint16_t* f : fields) {
            if (!ReadInt(&n, kXNumberToken16))
                return 0;
            if (n < 0 || n > 0xFFFF)
                return FailAt("a 16-bit field out of its range");
            *f = static_cast<std::uint16_t>(n);
        }
        return 1;
    }
    case XTEMPLATE_SKIN_WEIGHTS: {
        auto* d = XRecordOf<XSkinWeightsData>(node);
        if (!ReadQuoted(d->frameName) || !ReadCount(&n))
            return 0;
        // One count covers both lists: all the vertex numbers come first, then all the weights, so
        // entry i of one belongs to entry i of the other.
        d->vertices.resize(static_cast<std::size_t>(n));
        d->weights.resize(static_cast<std::size_t>(n));
        for (std::int32_t& v : d->vertices)
            if (!ReadInt(&v, kXNumberToken32))
                return 0;
        for (float& w : d->weights)
            if (!ReadFloatValue(&w))
                return 0;
        return ReadFloats(d->offset.m, 16);
    }
    default: // Frame, Animation, AnimationSet, Relation: no data
        return 1;
    }
}

// Visits the nodes in chain order and fills the pointers between records. A part may be nested in
// its owner or named by a reference, and the lookups accept both. Optional parts stay null when
// they are absent; only missing materials, a skin without a mesh or an unsound mesh make it fail.
int CqenAnalysXFile::Resolve(CqenXModel* tree)
{
    // One vector serves every node and is not cleared here, so the code relies on CollectLinked to
    // replace its contents.
    std::vector<XRecord*> linked;
    for (XNode* node = tree->GetFirstNode(); node != nullptr; node = node->next) {
        const char* name = node->name.empty() ? nullptr : node->name.c_str();
        switch (node->type) {
        case XTEMPLATE_MESH: {
            auto* d = XRecordOf<XMeshData>(node);
            d->name = name;
            d->textureCoords =
                XRecordOf<XMeshTextureCoordsData>(CqenXModel::FindChildOrReference(XTEMPLATE_MESH_TEXTURE_COORDS, node));
            d->normals = XRecordOf<XMeshNormalsData>(CqenXModel::FindChildOrReference(XTEMPLATE_MESH_NORMALS, node));
            d->colours =
                XRecordOf<XMeshVertexColorsData>(CqenXModel::FindChildOrReference(XTEMPLATE_MESH_VERTEX_COLORS, node));
            d->materialList =
                XRecordOf<XMeshMaterialListData>(CqenXModel::FindChildOrReference(XTEMPLATE_MESH_MATERIAL_LIST, node));
            // FinishMesh may run before the material list's own node is visited, because it uses
            // only the counts and face entries that ReadData filled, not the list's material
            // pointers.
            if (!FinishMesh(d))
                return 0;
            break;
        }
        case XTEMPLATE_MESH_MATERIAL_LIST: {
            auto* d = XRecordOf<XMeshMaterialListData>(node);
            CqenXModel::CollectLinked(XTEMPLATE_MATERIAL, linked, node);
            // Materials beyond the count are left out. The casts below hold because CollectLinked
            // is asked for material records only.
            if (linked.size() < static_cast<std::size_t>(d->materialCount))
                return Fail("a material list with fewer materials than its count");
            d->materials.clear();
            for (std::int32_t i = 0; i < d->materialCount; ++i)
                d->materials.push_back(static_cast<XMaterialData*>(linked[static_cast<std::size_t>(i)]));
            break;
        }
        case XTEMPLATE_MATERIAL: {
            auto* d = XRecordOf<XMaterialData>(node);
            d->name = name;
            d->diffuse = d->faceColour;
            d->ambient = d->faceColour;
            d->specular = Vec4(d->specularColour.x, d->specularColour.y, d->specularColour.z, 1.0f);
            d->emissive = Vec4(d->emissiveColour.x, d->emissiveColour.y, d->emissiveColour.z, 1.0f);
            d->blendMode = 0;
            const auto* file =
                XRecordOf<XTextureFilenameData>(CqenXModel::FindChildOrReference(XTEMPLATE_TEXTURE_FILENAME, node));
            // A file name of no text names no texture.
            const bool named = file != nullptr && file->texture != nullptr && file->texture->GetName() != nullptr;
            d->texture = named ? file->texture : nullptr;
            d->textureCount = named ? 1 : 0;
            break;
        }
        case XTEMPLATE_FRAME: {
            auto* d = XRecordOf<XFrameData>(node);
            d->name = name;
            d->transform = XRecordOf<XFrameTransformMatrixData>(
                CqenXModel::FindChildOrReference(XTEMPLATE_FRAME_TRANSFORM_MATRIX, node));
            d->parent = XRecordOf<XFrameData>(CqenXModel::FindAncestorOrReference(XTEMPLATE_FRAME, node));
            CqenXModel::CollectLinked(XTEMPLATE_FRAME, linked, node);
            d->children.clear();
            for (XRecord* r : linked)
                d->children.push_back(static_cast<XFrameData*>(r));
            break;
        }
        case XTEMPLATE_ANIMATION: {
            auto* d = XRecordOf<XAnimationData>(node);
            CqenXModel::CollectLinked(XTEMPLATE_ANIMATION_KEY, linked, node);
            d->keys.clear();
            for (XRecord* r : linked)
                d->keys.push_back(static_cast<XAnimationKeyData*>(r));
            // The reference was looked up while reading, so the frame is found only if it stands
            // before the animation in the text. A null frame is accepted.
            d->frame = XRecordOf<XFrameData>(CqenXModel::FindChildOrReference(XTEMPLATE_FRAME, node));
            break;
        }
        case XTEMPLATE_ANIMATION_SET: {
            auto* d = XRecordOf<XAnimationSetData>(node);
            d->name = name;
            CqenXModel::CollectLinked(XTEMPLATE_ANIMATION, linked, node);
            d->animations.clear();
            d->endTime = 0;
            for (XRecord* r : linked)
                d->animations.push_back(static_cast<XAnimationData*>(r));
            break; // the end time once every animation is resolved
        }
        case XTEMPLATE_SKIN_WEIGHTS: {
            auto* d = XRecordOf<XSkinWeightsData>(node);
            // Looked up by name over the finished tree, so the frame may stand after the skin
            // weights, unlike one named in braces. A name that is not found does not fail the
            // parse, while a missing mesh does.
            d->frame = d->frameName.empty()
                           ? nullptr
                           : XRecordOf<XFrameData>(tree->FindNode(XTEMPLATE_FRAME, d->frameName.c_str()));
            d->mesh = XRecordOf<XMeshData>(CqenXModel::FindAncestorOrReference(XTEMPLATE_MESH, node));
            if (d->mesh == nullptr)
                return Fail("skin weights that belong to no mesh");
            break;
        }
        default:
            break;
        }
    }
    // End times last: an animation set's animations, and their key records,
    // stand after it in the chain and are resolved by now.
    for (XNode* node = tree->GetFirstNode(); node != nullptr; node = node->next) {
        if (node->type != XTEMPLATE_ANIMATION_SET)
            continue;
        auto* d = XRecordOf<XAnimationSetData>(node);
        for (const XAnimationData* a : d->animations)
            for (const XAnimationKeyData* k : a->keys)
                if (k->keys.back().time > d->endTime)
                    d->endTime = k->keys.back().time;
    }
    return 1;
}

// Exporters of skinned models leave the material list out; X readers then
// draw the mesh in one white material, and so does the model.
void CqenAnalysXFile::GiveDefaultMaterial(XMeshData* mesh)
{
    auto material = std::make_unique<XMaterialData>();
    material->faceColour = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
    material->diffuse = material->faceColour;
    material->ambient = material->faceColour;
    material->specular = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    material->emissive = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    auto list = std::make_unique<XMeshMaterialListData>();
    list->materialCount = 1;
    list->faceMaterials.assign(mesh->faces.size(), 0);
    // The raw pointer is taken before the move and stays good after it, since moving a unique_ptr
    // hands over ownership and leaves the object where it is. The mesh owns both default objects;
    // they are not nodes of the tree.
    list->materials.push_back(material.get());
    mesh->defaultMaterial = std::move(material);
    mesh->defaultMaterialList = std::move(list);
    mesh->materialList = mesh->defaultMaterialList.get();
}

// Runs after the mesh's links are set. It checks that the linked lists are long enough, then
// builds the index list in two walks over the faces: one measures each material's share, the other
// writes the triangles into it.
int CqenAnalysXFile::FinishMesh(XMeshData* mesh)
{
    const std::size_t vertices = mesh->vertices.size();
    if (vertices == 0 || mesh->faces.empty())
        return Fail("a mesh without vertices or faces");
    // The index list is built from the mesh's own faces alone, so one vertex number has to serve
    // the normals, texture coordinates and colours too. Longer lists are accepted.
    if (mesh->normals != nullptr && mesh->normals->normals.size() < vertices)
        return Fail("fewer normals than vertices");
    if (mesh->textureCoords != nullptr && mesh->textureCoords->coords.size() < vertices)
        return Fail("fewer texture coordinates than vertices");
    if (mesh->colours != nullptr && mesh->colours->colours.size() < vertices)
        return Fail("fewer vertex colours than vertices");
    // Must come before the checks below, which read the list without a null test.
    if (mesh->materialList == nullptr)
        GiveDefaultMaterial(mesh);
    const XMeshMaterialListData* list = mesh->materialList;
    if (list->faceMaterials.size() < mesh->faces.size())
        return Fail("fewer face materials than faces");
    const auto materials = static_cast<std::size_t>(list->materialCount);
    // Later loops use these entries as array indices without testing them again. Entries beyond
    // the number of faces are ignored.
    for (std::size_t j = 0; j < mesh->faces.size(); ++j) {
        const std::int32_t m = list->faceMaterials[j];
        if (m < 0 || static_cast<std::size_t>(m) >= materials)
            return Fail("a face material past the material list");
    }
    // Each material's faces are put together, in the order of their first
    // faces, so its one range covers exactly its faces even when they are
    // not consecutive in the file.
    std::vector<std::int32_t> count(materials, 0);
    std::vector<std::size_t> order;
    std::size_t total = 0;
    for (std::size_t j = 0; j < mesh->faces.size(); ++j) {
        const auto m = static_cast<std::size_t>(list->faceMaterials[j]);
        // A triangle, a quad as two, a polygon as a fan of n - 2.
        const auto n = static_cast<std::int32_t>(3 * (mesh->faces[j].index.size() - 2));
        // Tested before adding. Since no material's count can exceed the total, this also keeps
        // the 32-bit counts and offsets from overflowing.
        if (total + static_cast<std::size_t>(n) > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            return Fail("too many faces");
        // Every face adds at least 3, so a zero means this is the material's first face and each
        // material enters `order` once.
        if (count[m] == 0)
            order.push_back(m);
        count[m] += n;
        total += static_cast<std::size_t>(n);
    }
    mesh->ranges.assign(materials, XMaterialRange{});
    std::vector<std::size_t> cursor(materials, 0);
    std::size_t offset = 0;
    // Say the faces are a triangle of material 1, a quad of material 0 and a triangle of material
    // 1. The order is 1, 0 and both counts are 6, so material 1 gets indices 0 to 5 and material 0
    // gets 6 to 11. A material without faces keeps its default range.
    for (const std::size_t m : order) {
        mesh->ranges[m].firstIndex = static_cast<std::int32_t>(offset);
        mesh->ranges[m].indexCount = count[m];
        cursor[m] = offset;
        offset += static_cast<std::size_t>(count[m]);
    }
    mesh->indices.assign(total, 0);
    for (std::size_t j = 0; j < mesh->faces.size(); ++j) {
        const XFace& f = mesh->faces[j];
        // A reference, so writing a face moves its material's cursor on for that material's next
        // face. In the example above the third face continues at index 3.
        std::size_t& at = cursor[static_cast<std::size_t>(list->faceMaterials[j])];
        // The quad's (0, 1, 2), (0, 2, 3), and on round the polygon.
        for (std::size_t k = 1; k + 1 < f.index.size(); ++k) {
            mesh->indices[at++] = f.index[0];
            mesh->indices[at++] = f.index[k];
            mesh->indices[at++] = f.index[k + 1];
        }
    }
    return 1;
}
