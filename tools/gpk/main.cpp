// gpk: lists, extracts and creates .gpk packs with the engine's own reader
// and writers.
//
//   gpk list    [key options] PACK
//   gpk extract [key options] PACK DIR [NAME...]
//   gpk create  [key options] FOLDER PACK
//
// Key options: --keyed (a keyed pack), --tag TEXT (the tag is the CRC of
// TEXT; by default the name of the folder the pack is in, as the game derives
// it), --tag-crc VALUE (the tag itself), --key BYTE (the caller key byte; by
// default the game's).
#include "engine/math/Crc32.h"
#include "engine/io/PackFile.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/File.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Thrown by Fail and caught in main, which prints the message to stderr and returns code as the
// exit status. Code 2 marks a mistake on the command line; code 1 marks work that could not be
// done.
struct Failure {
    std::string message;
    int code;
};

// Throws instead of exiting, so the stack unwinds and the destructors of open packs and Blocks run
// on the way to main.
[[noreturn]] void Fail(const std::string& message, int code = 1) { throw Failure{message, code}; }

const char* const kUsage =
    "usage: gpk list    [--keyed] [--tag TEXT | --tag-crc VALUE] [--key BYTE] PACK\n"
    "       gpk extract [--keyed] [--tag TEXT | --tag-crc VALUE] [--key BYTE] PACK DIR [NAME...]\n"
    "       gpk create  [--keyed] [--tag TEXT | --tag-crc VALUE] [--key BYTE] FOLDER PACK\n";

// What the command line said. The two tags are optionals so that "not given" stays distinct from
// an empty text or the value 0; TagFor picks between them. args keeps the remaining words in
// order, and each command checks their count itself.
struct Options {
    bool keyed = false;
    std::optional<std::string> tagText;
    std::optional<std::uint32_t> tagValue;
    std::uint8_t key = kGameKeyByte;
    std::vector<std::string> args;
};

unsigned long ParseNumber(const std::string& s, unsigned long max, const char* what)
{
    // strtoul only sets errno on failure, so an old value has to be cleared before the test below.
    // Base 0 accepts decimal, hex and octal: 16, 0x10 and 020 all give 16. strtoul also takes a
    // minus sign and wraps the result, hence the test of the first character.
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 0);
    if (s.empty() || *end != 0 || errno != 0 || v > max || s[0] == '-')
        Fail(std::string("bad ") + what + ": " + s, 2);
    return v;
}

Options ParseOptions(int argc, char** argv, int first)
{
    Options o;
    for (int i = first; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next word as the option's value. It moves the loop's own i, so that word is
        // not parsed again, and it takes the word whatever it looks like: "--tag --keyed" makes
        // "--keyed" the tag text.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Fail(a + " needs a value", 2);
            return argv[++i];
        };
        if (a == "--keyed") {
            o.keyed = true;
        } else if (a == "--tag") {
            // Giving a tag or a key byte implies a keyed pack, so --keyed itself is needed only
            // when both defaults are wanted.
            o.tagText = value();
            o.keyed = true;
        } else if (a == "--tag-crc") {
            o.tagValue = static_cast<std::uint32_t>(ParseNumber(value(), 0xFFFFFFFFul, "tag"));
            o.keyed = true;
        } else if (a == "--key") {
            o.key = static_cast<std::uint8_t>(ParseNumber(value(), 255, "key byte"));
            o.keyed = true;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            Fail("unknown option " + a, 2);
        } else {
            o.args.push_back(a);
        }
    }
    // Tested after the loop so that the order of the two options does not matter.
    if (o.tagText && o.tagValue)
        Fail("give --tag or --tag-crc, not both", 2);
    return o;
}

// The game opens a keyed pack with the CRC of its folder's name.
std::uint32_t TagFor(const Options& o, const std::string& packPath)
{
    // An explicit value is used as it is. Text and folder names are turned into CP932 first,
    // because the CRC runs over bytes and the UTF-8 spelling of a Japanese name would give a
    // different tag.
    if (o.tagValue)
        return *o.tagValue;
    if (o.tagText)
        return Crc32String(qplat::Utf8ToCp932(*o.tagText).c_str());
    std::error_code ec;
    // Made absolute so that a bare "a.gpk" still has a parent, the current folder. Normalising
    // drops dot parts: /data/x/../bgm/a.gpk gives "bgm". A pack directly under the root has no
    // folder name and fails below.
    const fs::path abs = fs::absolute(fs::path(packPath), ec).lexically_normal();
    const std::string folder = abs.parent_path().filename().string();
    if (folder.empty())
        Fail("cannot tell the tag from the pack's folder; give --tag");
    return Crc32String(qplat::Utf8ToCp932(folder).c_str());
}

std::string EnginePath(const std::string& osPath) { return qplat::ToEnginePath(osPath); }

void OpenPack(CqenPackFile& pack, const Options& o, const std::string& path)
{
    if (!fs::exists(path))
        Fail(path + ": no such file");
    const std::string engine = EnginePath(path);
    const bool ok = o.keyed ? pack.OpenKeyed(engine.c_str(), TagFor(o, path), o.key) : pack.Open(engine.c_str());
    if (!ok)
        Fail(path + ": " + pack.GetErrorText() + (o.keyed ? "" : " (a keyed pack needs --keyed)"));
}

// Owns a buffer returned by ReadEntry and frees it when the scope ends, also when Fail throws. It
// must not be copied, since both copies would free the same pointer.
struct Block {
    std::uint8_t* p;
    ~Block() { AlignedFree(p); }
};

// Reads every readable-by-name entry in full to print its CRC, so a listing also checks that the
// data can be read and stops at the first entry that cannot.
int List(const Options& o)
{
    if (o.args.size() != 1)
        Fail(std::string("list takes one pack (gpk --help shows the usage)"), 2);
    CqenPackFile pack;
    OpenPack(pack, o, o.args[0]);
    for (std::uint32_t i = 0; i < pack.GetCount(); ++i) {
        const PackEntry* e = pack.GetEntry(i);
        const std::string name = qplat::Cp932ToUtf8(e->name);
        // Only the first of equal names can be read; the others are shown as such.
        if (pack.FindEntry(e->name) != e) {
            // Reading goes by name and would return the first entry's data, so a checksum printed
            // here would belong to another entry.
            std::printf("%10u  %8s  %s\n", e->size, "shadowed", name.c_str());
            continue;
        }
        Block b{pack.ReadEntry(e->name)};
        if (b.p == nullptr)
            Fail(o.args[0] + ": " + name + ": " + pack.GetErrorText());
        std::printf("%10u  %08X  %s\n", e->size, qen::Crc32Bytes(b.p, e->size), name.c_str());
    }
    return 0;
}

// Entry names come from the file: none may leave the output folder.
bool SafeEntryName(const std::string& name)
{
    // A leading separator or a drive colon would make the name absolute instead of relative to the
    // output folder.
    if (name.empty() || name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos)
        return false;
    std::size_t start = 0;
    // Checks each part between separators. The loop runs once more at i == size so that the last
    // part is checked too: "a\.." is refused there. Empty parts are refused as well, so "a\\b"
    // with two separators and a trailing separator both fail.
    for (std::size_t i = 0; i <= name.size();) {
        const bool end = i == name.size();
        // Steps by whole characters, because the second byte of a CP932 character can equal a
        // backslash: 0x95 0x5C is one character, not a separator.
        const std::size_t n = end ? 1 : qplat::Cp932CharLength(name, i);
        if (end || (n == 1 && (name[i] == '\\' || name[i] == '/'))) {
            const std::string part = name.substr(start, i - start);
            if (part.empty() || part == "." || part == "..")
                return false;
            start = i + 1;
        }
        i += n;
    }
    return true;
}

// Settles the full list of names before writing, so a misspelt NAME fails before the first file is
// written. Later failures leave the files already extracted in place.
int Extract(const Options& o)
{
    if (o.args.size() < 2)
        Fail(std::string("extract takes a pack and a folder (gpk --help shows the usage)"), 2);
    CqenPackFile pack;
    OpenPack(pack, o, o.args[0]);
    const std::string outDir = o.args[1];
    std::error_code ec;
    fs::create_directories(outDir, ec);
    // The folder's existence decides, not ec: a folder that was already there is fine.
    if (!fs::is_directory(outDir))
        Fail(outDir + ": cannot create the folder");
    const std::string outEngine = EnginePath(fs::absolute(outDir).string());

    std::vector<std::string> wanted;
    // Names are looked up in the pack's own encoding, while the command line is taken as UTF-8.
    for (std::size_t i = 2; i < o.args.size(); ++i)
        wanted.push_back(qplat::Utf8ToCp932(o.args[i]));
    std::vector<std::string> names;
    if (wanted.empty()) {
        for (std::uint32_t i = 0; i < pack.GetCount(); ++i) {
            const std::string n = pack.GetEntry(i)->name;
            // A repeated name is extracted once, since each read by that name would give the same
            // first entry.
            if (std::find(names.begin(), names.end(), n) == names.end())
                names.push_back(n);
        }
    } else {
        for (const std::string& n : wanted) {
            if (pack.FindEntry(n.c_str()) == nullptr)
                Fail(o.args[0] + ": no entry named " + qplat::Cp932ToUtf8(n));
            names.push_back(n);
        }
    }
    // Every name is created exactly as the pack spells it. On a file system
    // that folds case, two names that differ only in case would land on one
    // file: that fails instead of losing one of them.
    struct Written {
        std::string name;
        // Device and inode identify a file however its name is spelled, which a comparison of
        // paths could not do.
        dev_t device;
        ino_t inode;
    };
    std::vector<Written> written;
    for (const std::string& n : names) {
        const std::string shown = qplat::Cp932ToUtf8(n);
        if (!SafeEntryName(n))
            Fail(o.args[0] + ": refusing the entry name " + shown + " (it leaves the output folder)");
        Block b{pack.ReadEntry(n.c_str())};
        if (b.p == nullptr)
            Fail(o.args[0] + ": " + shown + ": " + pack.GetErrorText());
        const std::string target = outEngine + "\\" + n;
        const fs::path osTarget = qplat::MapNewFilePath(target, qplat::NewFilePath::Exact);
        fs::create_directories(osTarget.parent_path(), ec);
        struct stat st;
        // A file left from an earlier run may exist and is overwritten. Only a file written in
        // this run counts as a clash: after "A.txt", a case-folding file system finds the same
        // inode for "a.txt".
        if (::stat(osTarget.c_str(), &st) == 0) {
            for (const Written& w : written) {
                if (w.device == st.st_dev && w.inode == st.st_ino)
                    Fail(osTarget.string() + ": this file system cannot hold both " + qplat::Cp932ToUtf8(w.name) +
                         " and " + shown + " (their names differ only in case)");
            }
        }
        if (!qplat::WriteFileAtomically(target.c_str(), b.p, pack.FindEntry(n.c_str())->size,
                                        qplat::NewFilePath::Exact))
            Fail(osTarget.string() + ": cannot write");
        // Looked up again because the write puts a new file in place of the old one, so an inode
        // read before it would be out of date.
        if (::stat(osTarget.c_str(), &st) != 0)
            Fail(osTarget.string() + ": written, then not found");
        written.push_back({n, st.st_dev, st.st_ino});
    }
    return 0;
}

int Create(const Options& o)
{
    if (o.args.size() != 2)
        Fail(std::string("create takes a folder and a pack (gpk --help shows the usage)"), 2);
    const fs::path folder = o.args[0];
    const std::string packPath = o.args[1];
    if (!fs::is_directory(folder))
        Fail(folder.string() + ": not a folder");
    std::error_code ec;
    // The pack usually does not exist yet, which weakly_canonical allows. Both sides of the
    // comparison below get the same treatment, so links and dot parts do not hide a match.
    const fs::path packAbs = fs::weakly_canonical(fs::absolute(packPath), ec);

    struct Item {
        std::string name; // engine form, relative to the folder
        std::string path; // engine form, absolute
    };
    std::vector<Item> items;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    if (ec)
        Fail(folder.string() + ": " + ec.message());
    for (const fs::directory_entry& e : it) {
        if (!e.is_regular_file())
            continue;
        const fs::path abs = fs::weakly_canonical(fs::absolute(e.path()), ec);
        if (abs == packAbs)
            continue; // a pack written into its own folder does not hold itself
        // Taken from the path as iterated, which begins with folder as typed: "data" and
        // "data/bgm/a.ogg" give "bgm/a.ogg", the name stored in the pack.
        const std::string rel = e.path().lexically_relative(folder).generic_string();
        items.push_back({EnginePath(rel), EnginePath(abs.string())});
    }
    // Directory order is unspecified; sorting by name gives the entries the same order on each
    // run.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
    if (items.size() > 0xFFFFFFFFu)
        Fail("too many files");

    // Each source borrows pointers into the strings of items, so items must stay unchanged from
    // here until WritePack returns. The sort has to come first.
    std::vector<qen::PackSource> sources;
    sources.reserve(items.size());
    for (const Item& i : items)
        sources.push_back({i.name.c_str(), i.path.c_str()});
    qen::PackWriteOptions w;
    w.keyed = o.keyed;
    w.callerKey = o.key;
    // Without an explicit tag it comes from the folder the pack is written to. A pack later moved
    // to a folder of another name then needs --tag or --tag-crc to open.
    if (o.keyed)
        w.tag = TagFor(o, packPath);
    std::string why;
    const std::string out = EnginePath(fs::absolute(packPath).string());
    if (!qen::WritePack(sources.data(), static_cast<std::uint32_t>(sources.size()), w, out.c_str(), &why))
        Fail(packPath + ": " + why);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc < 2)
            Fail(std::string("no command (gpk --help shows the usage)"), 2);
        const std::string cmd = argv[1];
        // Handled before the options are parsed, and printed to stdout with status 0 because help
        // was asked for.
        if (cmd == "-h" || cmd == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        const Options o = ParseOptions(argc, argv, 2);
        if (cmd == "list")
            return List(o);
        if (cmd == "extract")
            return Extract(o);
        if (cmd == "create")
            return Create(o);
        Fail("unknown command " + cmd + " (gpk --help shows the usage)", 2);
    } catch (const Failure& f) {
        std::fprintf(stderr, "gpk: %s\n", f.message.c_str());
        return f.code;
    } catch (const std::exception& e) {
        // Catches what the standard library throws, such as errors from the filesystem calls made
        // without an error_code.
        std::fprintf(stderr, "gpk: %s\n", e.what());
        return 1;
    }
}
