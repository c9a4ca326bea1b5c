// The tool's keyed pack writer, handed to the parts that write packs, and
// the folders such a part works in.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace sample {

// The files `names` of `work` into `output`, tagged with the text `tag`;
// false (with a message) on failure.
using KeyedPackWriter = bool (*)(const std::filesystem::path& work, const std::vector<std::string>& names,
                                 const std::string& tag, const std::filesystem::path& output);

// Makes the work folder and the pack's folder; false with the reason otherwise.
inline bool MakePackFolders(const std::filesystem::path& work, const std::filesystem::path& out, std::string* error)
{
    std::error_code ec;
    std::filesystem::create_directories(work, ec);
    if (!ec)
        std::filesystem::create_directories(out, ec);
    if (ec)
        *error = "cannot make " + out.string() + ": " + ec.message();
    return !ec;
}

} // namespace sample
