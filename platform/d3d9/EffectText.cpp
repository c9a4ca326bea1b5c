// Parsing of effect text: a small recursive-descent reader over the text,
// which throws ParseError (naming the line) and is caught at its one entry.
#include "platform/d3d9/EffectText.h"

#include <cctype>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace qplat::d3d9 {

namespace {

// The parameter types with values: floats per element and the GLSL type.
struct ValueType {
    const char* name;
    UINT floats;
    const char* glsl;
};
// GLSL names columns first, so mat3x4 is 3 columns of 4 rows, which matches the 12 floats given
// for float4x3.
constexpr ValueType kValueTypes[] = {
    {"float", 1, "float"},     {"float2", 2, "vec2"},       {"float3", 3, "vec3"}, {"float4", 4, "vec4"},
    {"float4x4", 16, "mat4"}, {"float4x3", 12, "mat3x4"}, {"int", 1, "int"},     {"bool", 1, "bool"},
};

// Names match exactly, including case. The result points into the constant table, so it stays
// valid and nobody frees it.
const ValueType* FindValueType(const std::string& type)
{
    for (const ValueType& t : kValueTypes)
        if (type == t.name)
            return &t;
    return nullptr;
}

// 0 means the type has no entry in the table. That is true of "texture" as well as of unknown
// names, so callers must tell the two apart.
UINT FloatsOf(const std::string& type)
{
    const ValueType* t = FindValueType(type);
    return t != nullptr ? t->floats : 0;
}

struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One cursor, m_i, runs forward through the text and each method leaves it just past what it read.
// The parser keeps a view, not a copy, so the text must outlive it.
class Parser {
public:
    Parser(const char* data, std::size_t size) : m_s(data, size) {}

    // Statements are read first and names are checked against each other afterwards, so a pass may
    // name a program that comes later in the text. Those late checks run with the cursor at the
    // end, so their errors give the last line, not that of the faulty statement.
    void Run(EffectText& e)
    {
        while (true) {
            Skip();
            if (m_i >= m_s.size())
                break;
            const std::string word = Ident();
            if (word == "parameter")
                Parameter(e);
            else if (word == "sampler")
                Sampler(e);
            else if (word == "vertex" || word == "fragment")
                Program(e, word == "vertex");
            else if (word == "technique")
                Technique(e);
            else
                Fail("unknown statement '" + word + "'");
        }
        if (e.techniques.empty())
            Fail("no technique");
        for (const auto& t : e.techniques) {
            for (const auto& p : t.passes) {
                // The stage has to match as well as the name: a vertex program named as a pass's
                // fragment program is refused.
                auto has = [&](const std::string& n, bool vertex) {
                    return std::any_of(e.programs.begin(), e.programs.end(),
                                       [&](const EffectProgramText& x) { return x.name == n && x.vertex == vertex; });
                };
                if (!has(p.vertex, true) || !has(p.fragment, false))
                    Fail("pass " + t.name + "." + p.name + " names a program that is not there");
            }
        }
        for (const auto& s : e.samplers) {
            const EffectParam* p = e.Find(s.texture.c_str());
            if (p == nullptr || p->type != "texture")
                Fail("sampler " + s.name + " names no texture parameter");
        }
    }

private:
    // Being noreturn lets Filter and Address end in a call to it without returning a value.
    [[noreturn]] void Fail(const std::string& what)
    {
        throw ParseError("line " + std::to_string(Line()) + ": " + what);
    }

    int Line() const
    {
        return 1 + static_cast<int>(std::count(m_s.begin(), m_s.begin() + static_cast<std::ptrdiff_t>(std::min(m_i, m_s.size())), '\n'));
    }

    // Loops because space and comments can follow each other in any mix. A line comment stops at
    // its newline, which the next round takes as space.
    void Skip()
    {
        while (m_i < m_s.size()) {
            const char c = m_s[m_i];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++m_i;
            } else if (m_s.compare(m_i, 2, "//") == 0) {
                while (m_i < m_s.size() && m_s[m_i] != '\n')
                    ++m_i;
            } else if (m_s.compare(m_i, 2, "/*") == 0) {
                const std::size_t end = m_s.find("*/", m_i + 2);
                if (end == std::string_view::npos)
                    Fail("unclosed comment");
                m_i = end + 2;
            } else {
                break;
            }
        }
    }

    // Moves past space and comments but leaves the character itself; callers that accept it step
    // over it with ++m_i. At the end of the text the answer is false.
    bool Peek(char c)
    {
        Skip();
        return m_i < m_s.size() && m_s[m_i] == c;
    }

    void Expect(char c)
    {
        if (!Peek(c))
            Fail(std::string("expected '") + c + "'");
        ++m_i;
    }

    // Reads letters, digits and underscores, up to 128 of them. A digit may come first, so "2x" is
    // a name. An empty run fails, which is also how stray punctuation is caught.
    std::string Ident()
    {
        Skip();
        const std::size_t start = m_i;
        while (m_i < m_s.size() && (std::isalnum(static_cast<unsigned char>(m_s[m_i])) || m_s[m_i] == '_'))
            ++m_i;
        if (m_i == start || m_i - start > 128)
            Fail("expected a name");
        return std::string(m_s.substr(start, m_i - start));
    }

    float Number()
    {
        Skip();
        const std::size_t start = m_i;
        while (m_i < m_s.size() && (std::isdigit(static_cast<unsigned char>(m_s[m_i])) || m_s[m_i] == '-' ||
                                    m_s[m_i] == '+' || m_s[m_i] == '.' || m_s[m_i] == 'e' || m_s[m_i] == 'E'))
            ++m_i;
        // Copied because strtof needs a terminating zero, which the view doesn't promise.
        const std::string tok(m_s.substr(start, m_i - start));
        if (tok.empty() || tok.size() > 64)
            Fail("expected a number");
        char* end = nullptr;
        const float v = std::strtof(tok.c_str(), &end);
        // The loop above gathers characters loosely and this test settles the matter: "1e-3" is
        // used up whole, while in "1-2" strtof stops after the 1 and the token is refused.
        if (end != tok.c_str() + tok.size())
            Fail("bad number '" + tok + "'");
        return v;
    }

    void Parameter(EffectText& e)
    {
        EffectParam p;
        p.type = Ident();
        // A texture has 0 floats just like an unknown type, so it is let through by name.
        if (p.type != "texture" && FloatsOf(p.type) == 0)
            Fail("unknown type '" + p.type + "'");
        p.name = Ident();
        if (e.Find(p.name.c_str()) != nullptr)
            Fail("parameter " + p.name + " declared twice");
        if (Peek('[')) {
            ++m_i;
            const float n = Number();
            // The range is tested before the casts, which keeps infinity from a token like "1e99"
            // out of the conversion to int. The second test refuses fractions: 2.5 becomes 2 and
            // differs, while "1e3" passes as 1000.
            if (!(n >= 1 && n <= 4096) || n != static_cast<float>(static_cast<int>(n)))
                Fail("bad array length");
            p.elements = static_cast<UINT>(n);
            Expect(']');
        }
        if (Peek(':')) {
            ++m_i;
            p.semantic = Ident();
        }
        p.floatsPer = FloatsOf(p.type);
        // Starts with zeros, so an initializer shorter than the parameter leaves the rest at 0. A
        // float4 with a count of 3 gets 12 floats. A texture gets none, so giving it a value fails
        // below as too many.
        p.value.assign(static_cast<std::size_t>(p.floatsPer) * p.count(), 0.0f);
        if (Peek('=')) {
            ++m_i;
            std::size_t k = 0;
            do {
                const float v = Number();
                if (k >= p.value.size())
                    Fail("too many values for " + p.name);
                p.value[k++] = v;
            } while (Peek(',') && (++m_i, true));
        }
        Expect(';');
        // Copied before p is moved into the list.
        p.defaults = p.value;
        e.params.push_back(std::move(p));
    }

    // A braced block of "key = value;" lines, each handed to set.
    template <class Set>
    void States(Set&& set)
    {
        Expect('{');
        // At the end of the text Peek is false, so a missing '}' ends in Ident's error and not in
        // an endless loop.
        while (!Peek('}')) {
            const std::string key = Ident();
            Expect('=');
            const std::string value = Ident();
            Expect(';');
            set(key, value);
        }
        Expect('}');
    }

    DWORD Filter(const std::string& v)
    {
        if (v == "none")
            return D3DTEXF_NONE;
        if (v == "point")
            return D3DTEXF_POINT;
        if (v == "linear")
            return D3DTEXF_LINEAR;
        Fail("unknown filter '" + v + "'");
    }

    DWORD Address(const std::string& v)
    {
        if (v == "wrap")
            return D3DTADDRESS_WRAP;
        if (v == "mirror")
            return D3DTADDRESS_MIRROR;
        if (v == "clamp")
            return D3DTADDRESS_CLAMP;
        if (v == "border")
            return D3DTADDRESS_BORDER;
        Fail("unknown address mode '" + v + "'");
    }

    void Sampler(EffectText& e)
    {
        EffectSampler s;
        s.name = Ident();
        // A key given twice keeps its last value, and one left out keeps what EffectSampler starts
        // with.
        States([&](const std::string& key, const std::string& value) {
            if (key == "texture")
                s.texture = value;
            else if (key == "minfilter")
                s.minFilter = Filter(value);
            else if (key == "magfilter")
                s.magFilter = Filter(value);
            else if (key == "mipfilter")
                s.mipFilter = Filter(value);
            else if (key == "addressu")
                s.addressU = Address(value);
            else if (key == "addressv")
                s.addressV = Address(value);
            else
                Fail("unknown sampler state '" + key + "'");
        });
        // The texture is not looked up yet; Run does that at the end, so its parameter may be
        // declared after the sampler.
        e.samplers.push_back(std::move(s));
    }

    void Program(EffectText& e, bool vertex)
    {
        EffectProgramText p;
        p.vertex = vertex;
        p.name = Ident();
        Skip();
        // The cursor may equal the text's size here, which compare accepts as an empty rest; only
        // a position beyond the size would throw.
        if (m_s.compare(m_i, 3, "<<<") != 0)
            Fail("expected '<<<'");
        // The program is taken as raw text, so its comments and braces aren't read here. The first
        // ">>>" ends it, wherever it stands in the source.
        const std::size_t end = m_s.find(">>>", m_i + 3);
        if (end == std::string_view::npos)
            Fail("unclosed program " + p.name);
        // Both 3s skip the opening mark. With "<<<ab>>>" at position 10, end is 15, the length is
        // 15 - 10 - 3 = 2, and the cursor moves on to 18.
        p.source = std::string(m_s.substr(m_i + 3, end - m_i - 3));
        m_i = end + 3;
        e.programs.push_back(std::move(p));
    }

    void Technique(EffectText& e)
    {
        EffectTechnique t;
        t.name = Ident();
        Expect('{');
        while (!Peek('}')) {
            if (Ident() != "pass")
                Fail("expected 'pass'");
            EffectPass p;
            p.name = Ident();
            // States has read the whole line up to its ';' before this runs. The program names are
            // only stored here and are checked in Run.
            States([&](const std::string& key, const std::string& value) {
                if (key == "vertex")
                    p.vertex = value;
                else if (key == "fragment")
                    p.fragment = value;
                else
                    Fail("unknown pass state '" + key + "'");
            });
            t.passes.push_back(std::move(p));
        }
        Expect('}');
        if (t.passes.empty())
            Fail("technique " + t.name + " has no pass");
        e.techniques.push_back(std::move(t));
    }

    std::string_view m_s;
    std::size_t m_i = 0;
};

} // namespace

// Null means the type has no GLSL counterpart in the table, as with "texture", so callers must
// test the result.
const char* GlslType(const std::string& type)
{
    const ValueType* t = FindValueType(type);
    return t != nullptr ? t->glsl : nullptr;
}

bool ParseEffect(const char* data, std::size_t size, EffectText& effect, std::string& error)
{
    try {
        // On failure the effect keeps the statements read before the error, so it must not be used
        // then. Other exceptions, such as running out of memory, pass through.
        Parser(data, size).Run(effect);
    } catch (const ParseError& err) {
        error = err.what();
        return false;
    }
    return true;
}

std::vector<ID3DXEffect::ParameterInfo> ParameterInfos(const EffectText& e)
{
    std::vector<ID3DXEffect::ParameterInfo> out;
    for (const auto& p : e.params)
        out.push_back({p.name, p.type, p.semantic, p.elements, p.defaults});
    // Samplers follow the parameters and are told apart by the type "sampler"; they carry no
    // semantic, elements or defaults.
    for (const auto& s : e.samplers)
        out.push_back({s.name, "sampler", "", 0, {}});
    return out;
}

std::vector<std::string> TechniqueNames(const EffectText& e)
{
    std::vector<std::string> out;
    for (const auto& t : e.techniques)
        out.push_back(t.name);
    return out;
}

} // namespace qplat::d3d9

namespace qplat {

// The three outputs are optional. The error is written only on failure and the lists only on
// success.
bool ParseEffectText(const void* data, std::size_t size, std::string* error,
                     std::vector<ID3DXEffect::ParameterInfo>* parameters, std::vector<std::string>* techniques)
{
    if (data == nullptr || size == 0) {
        if (error != nullptr)
            *error = "no effect text";
        return false;
    }
    // Parsing into a local keeps a half-read effect from reaching the caller.
    d3d9::EffectText e;
    std::string reason;
    if (!d3d9::ParseEffect(static_cast<const char*>(data), size, e, reason)) {
        if (error != nullptr)
            *error = reason;
        return false;
    }
    if (parameters != nullptr)
        *parameters = d3d9::ParameterInfos(e);
    if (techniques != nullptr)
        *techniques = d3d9::TechniqueNames(e);
    return true;
}

} // namespace qplat
