// The current folder as a caller had it, put back on every way out of a
// loader that walks into sub-folders.
#pragma once

#include "platform/win32/File.h"

#include <string>
#include <utility>

class CFolderKeeper {
public:
    // The folder current now.
    CFolderKeeper()
    {
        char buffer[4096] = {};
        const DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
        if (n > 0 && n < sizeof buffer)
            m_folder = buffer;
    }
    // A folder the caller names (empty: nothing to put back).
    explicit CFolderKeeper(std::string folder) : m_folder(std::move(folder)) {}
    ~CFolderKeeper()
    {
        if (!m_folder.empty())
            SetCurrentDirectoryA(m_folder.c_str());
    }
    CFolderKeeper(const CFolderKeeper&) = delete;
    CFolderKeeper& operator=(const CFolderKeeper&) = delete;

    bool Valid() const { return !m_folder.empty(); }
    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
};
