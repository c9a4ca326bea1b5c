// Runs a fuzz target's body over stored inputs, as libFuzzer runs one input:
// every file under the folders given, in name order. A fault ends the
// program as it would end the fuzzer (an abort, a sanitizer report); a
// folder that is not there counts as empty. No input at all is a skip
// (exit 77), never a pass.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code e;
        const fs::path root = fs::absolute(argv[i], e);
        if (e || !fs::exists(root, e))
            continue;
        if (fs::is_regular_file(root, e)) {
            inputs.push_back(root);
            continue;
        }
        for (fs::recursive_directory_iterator it(root, e), end; !e && it != end; it.increment(e))
            if (it->is_regular_file(e))
                inputs.push_back(it->path());
        if (e) {
            std::fprintf(stderr, "replay: cannot read %s: %s\n", root.c_str(), e.message().c_str());
            return 1;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::printf("replay: no stored input\n");
        return 77;
    }
    for (const fs::path& p : inputs) {
        std::ifstream in(p, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.eof() && in.fail()) {
            std::fprintf(stderr, "replay: cannot read %s\n", p.c_str());
            return 1;
        }
        std::printf("replay: %s (%zu bytes)\n", p.c_str(), bytes.size());
        std::fflush(stdout);
        // libFuzzer hands the target a copy of exactly the input's bytes.
        std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
        LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
    }
    std::printf("replay: %zu inputs passed\n", inputs.size());
    return 0;
}
