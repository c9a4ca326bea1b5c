// Writes the seed corpora of the fuzz targets with the engine's own writers:
//   fuzz_seeds OUTDIR  ->  OUTDIR/<target>, one folder per fuzz target
#include "engine/math/Crc32.h"
#include "engine/io/PackFile.h"
#include "platform/win32/File.h"
#include "tools/imagelib/ImageWriter.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool Put(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string Le32(std::uint32_t v)
{
    std::string s(4, '\0');
    StoreLe32(reinterpret_cast<std::uint8_t*>(s.data()), v);
    return s;
}

std::string F32(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return Le32(bits);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path text = root / "text_reader", binary = root / "binary_reader", pack = root / "pack_reader",
                   work = root / "seed-files";
    for (const fs::path& d : {text, binary, pack, work})
        fs::create_directories(d);
    bool ok = true;

    // Text: the kinds of source the tokeniser meets.
    ok &= Put(text / "xfile.x",
              "xof 0302txt 0032\r\n// a comment\r\nFrame Root {\r\n  FrameTransformMatrix {\r\n"
              "    1.000000,0.000000,0.000000,0.000000,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,1.5,-2.25,3e2,1.0;;\r\n  }\r\n"
              "  Mesh m { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;; }\r\n"
              "  TextureFilename { \"tex\\\\\x95\x5C.png\"; }\r\n}\r\n");
    ok &= Put(text / "tokens.txt", "a,b;;c { { } } \"quoted // text\" 42 -7 0x1p3 \x83\x7B\x95\x5C //\n end");
    ok &= Put(text / "lead-at-end.txt", "word \x95");

    // Binary: little-endian records as the model files hold them.
    std::string b = std::string("\x01\x02\x03\x04", 4) + Le32(0x12345678) + F32(1.5f) + "name" + std::string(1, '\0');
    for (int i = 0; i < 16; ++i)
        b += F32(static_cast<float>(i));
    ok &= Put(binary / "records.bin", b);
    ok &= Put(binary / "short.bin", std::string("\x05\x34\x12", 3));

    // Packs, written by the writers, plain and keyed.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a.txt", "hello"}, {"empty", ""}, {"model.mdl", b}, {"sub\\tex.png", std::string(3000, 'p')}};
    std::vector<std::string> paths;
    std::vector<qen::PackSource> sources;
    for (const auto& [name, bytes] : files) {
        const fs::path p = work / ("file" + std::to_string(paths.size()));
        ok &= Put(p, bytes);
        paths.push_back(qplat::ToEnginePath(fs::absolute(p).string()));
    }
    for (std::size_t i = 0; i < files.size(); ++i)
        sources.push_back({files[i].first.c_str(), paths[i].c_str()});
    qen::PackWriteOptions plain;
    qen::PackWriteOptions keyed;
    keyed.keyed = true;
    keyed.tag = Crc32String("Map");
    const auto out = [&](const char* n) { return qplat::ToEnginePath(fs::absolute(pack / n).string()); };
    ok &= qen::WritePack(sources.data(), static_cast<std::uint32_t>(sources.size()), plain, out("plain.gpk").c_str());
    ok &= qen::WritePack(sources.data(), static_cast<std::uint32_t>(sources.size()), keyed, out("keyed.gpk").c_str());
    ok &= qen::WritePack(sources.data(), 1, plain, out("one.gpk").c_str());
    ok &= qen::WritePack(nullptr, 0, plain, out("empty.gpk").c_str());
    ok &= qen::WritePack(nullptr, 0, keyed, out("empty-keyed.gpk").c_str());
    fs::remove_all(work);

    // Images: a small picture in each format the loader reads.
    const fs::path image = root / "image_decode";
    fs::create_directories(image);
    D3DCOLOR pixels[4 * 3];
    for (int i = 0; i < 12; ++i)
        pixels[i] = 0xFF000000u | static_cast<D3DCOLOR>(i * 0x151515u);
    pixels[5] = 0xFF00FF00u; // the colour key
    const auto putImage = [&](const char* name, const std::vector<BYTE>& bytes) {
        return Put(image / name, std::string(bytes.begin(), bytes.end()));
    };
    ok &= putImage("a.dds", qimg::EncodeDds(D3DFMT_A8R8G8B8, 4, 3, pixels));
    ok &= putImage("rgb565.dds", qimg::EncodeDds(D3DFMT_R5G6B5, 4, 3, pixels));
    ok &= putImage("dxt1.dds", qimg::EncodeDds(D3DFMT_DXT1, 4, 3, pixels));
    ok &= putImage("dxt5.dds", qimg::EncodeDds(D3DFMT_DXT5, 4, 3, pixels, 2));
    ok &= putImage("a.png", qimg::EncodePng(4, 3, pixels, true));
    ok &= putImage("grey.png", qimg::EncodePngGrey(4, 3, pixels, false));
    ok &= putImage("a.bmp", qimg::EncodeBmp(4, 3, pixels, qimg::BmpKind::Rgb24));
    ok &= putImage("a.tga", qimg::EncodeTga(4, 3, pixels, true));
    ok &= putImage("a.jpg", qimg::EncodeJpeg(4, 3, pixels, 80));

    if (!ok) {
        std::fprintf(stderr, "fuzz_seeds: could not write the seeds under %s\n", root.c_str());
        return 1;
    }
    return 0;
}
