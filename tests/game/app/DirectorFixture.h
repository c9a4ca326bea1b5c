// A headless device, a sound device writing to memory, an application that
// hands them to the director, and a temporary game folder with small packs
// of our own.
#pragma once

#include "../race/RaceFixture.h"

#include "engine/app/Application.h"
#include "engine/graphics/RenderList.h"
#include "engine/input/InputManager.h"
#include "engine/io/PackFile.h"
#include "engine/sound/Sound.h"
#include "game/app/GameApp.h"
#include "game/base/GameGlobals.h"
#include "game/race/EffectManager.h"
#include "game/race/GameCamera.h"
#include "game/race/Racer.h"
#include "game/scenes/SceneAssets.h"
#include "game/support/GameStateGuard.h"
#include "game/support/MenuInput.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/win32/File.h"
#include "support/SoundFiles.h"
#include "support/TempDir.h"
#include "tools/imagelib/ImageWriter.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace directortest {

using TestInput = gametest::MenuInput;

class TestApp : public CApplication {
public:
    // Stores the pointers without taking them over, so the three objects must outlive their use
    // through this application.
    void Set(CAppWindow* window, CGraphicsDevice* device, CInputManager* input)
    {
        m_window = window;
        m_graphicsDevice = device;
        m_inputManager = input;
    }
    // Nothing here is owned.
    int Release() override { return 1; }
};

// The current folder with forward slashes: "\tmp\x" becomes "/tmp/x", which can be compared with a
// TempDir path.
inline std::string CurrentFolder()
{
    char buffer[4096] = {};
    GetCurrentDirectoryA(sizeof buffer, buffer);
    // The engine's form uses backslashes.
    std::string folder = buffer;
    for (char& c : folder)
        if (c == '\\')
            c = '/';
    return folder;
}

// Whether a message of that kind waits in the queue (taken out if so).
inline bool TakeMessage(UINT message)
{
    // Messages ahead of the wanted one are removed and dropped as well, so a test looking for
    // several kinds has to ask in the order they were posted.
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == message)
            return true;
    return false;
}

// A picture of one opaque colour as DDS bytes, held in a string because Pack takes contents that
// way. The size is widened before multiplying, so the product is not computed in 32 bits where
// size_t is wider.
inline std::string Dds(UINT width, UINT height)
{
    const std::vector<D3DCOLOR> texels(static_cast<std::size_t>(width) * height, 0xFF336699u);
    const std::vector<BYTE> bytes = qimg::EncodeDds(D3DFMT_A8R8G8B8, width, height, texels.data());
    return std::string(bytes.begin(), bytes.end());
}

// What a director's loading leaves in the globals once the director is gone:
// the racer templates, the camera, the effect manager and the render list.
inline void FreeLoadedGlobals()
{
    // The list holds plain pointers, so the templates are deleted first and the list is emptied
    // afterwards.
    for (std::uint32_t i = 0; i < g_RacerModels.GetCount(); ++i)
        delete g_RacerModels.GetAt(i);
    g_RacerModels.Release();
    delete g_GameCamera;
    // Set to null, as are the two below, so that a second call deletes nothing twice.
    g_GameCamera = nullptr;
    delete g_EffectManager;
    g_EffectManager = nullptr;
    delete g_RenderList;
    g_RenderList = nullptr;
}

class DirectorTest : public racetest::HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        // Chosen before sound.Init, so that the sound starts on the memory output and not on a
        // real device.
        qplat::SetSoundOutput(qplat::SoundOutput::Sink);
        // Stands in for a window by its address alone. No CAppWindow lies behind it, so nothing
        // may be called through that pointer.
        static int window;
        ASSERT_EQ(sound.Init(reinterpret_cast<CAppWindow*>(&window)), 1);
        caller = CurrentFolder();
        // The value is copied before setenv, which may invalidate the pointer from getenv. hadXdg
        // keeps an unset variable apart from an empty one, so TearDown can restore either.
        const char* xdg = std::getenv("XDG_DATA_HOME");
        if (xdg != nullptr)
            oldXdg = xdg;
        hadXdg = xdg != nullptr;
        setenv("XDG_DATA_HOME", (root.path() + "/user").c_str(), 1);
        ASSERT_NE(SetCurrentDirectoryA(root.path().c_str()), 0);
        testApp.Set(&app, &device, &input);
        // Clears out messages left by earlier tests, which TakeMessage could otherwise mistake for
        // this test's own.
        TakeMessage(0);
    }
    void TearDown() override
    {
        SetCurrentDirectoryA(caller.c_str());
        if (hadXdg)
            setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        // Undoes SetUp in reverse: the sound is released while the memory output is still chosen,
        // and the base class comes last.
        sound.Release();
        qplat::SetSoundOutput(qplat::SoundOutput::Device);
        HeadlessTest::TearDown();
    }

    // A keyed pack at `path` (below the temporary root) of the named entries.
    void Pack(const std::string& path, const char* tag, const std::vector<std::pair<std::string, std::string>>& files)
    {
        // Owns the source paths while WritePack runs. The entries are filled in a second loop,
        // once this vector has stopped growing, so the c_str pointers cannot be moved from under
        // them.
        std::vector<std::string> sources;
        std::vector<qen::PackSource> entries;
        sources.reserve(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            // The counter runs on across packs, so a test that writes several gets src0, src1,
            // src2 and so on without overwriting.
            sources.push_back(root.file("src" + std::to_string(counter++)));
            // write takes a path below the root, so the root and its slash are cut off:
            // "/tmp/x/src0" gives "src0".
            root.write(sources.back().substr(root.path().size() + 1), files[i].second);
        }
        for (std::size_t i = 0; i < files.size(); ++i)
            entries.push_back({files[i].first.c_str(), sources[i].c_str()});
        qen::PackWriteOptions options;
        options.keyed = true;
        options.tag = Crc32String(tag);
        std::string error;
        const std::string out = root.file(path);
        std::string folder = out.substr(0, out.rfind('/'));
        std::error_code made;
        std::filesystem::create_directories(folder, made);
        // A failure returns from Pack alone; the calling test is marked failed but goes on.
        ASSERT_TRUE(qen::WritePack(entries.data(), static_cast<std::uint32_t>(entries.size()), options, out.c_str(),
                                   &error))
            << error;
    }
    void WriteLoadPack() { Pack("Data/Console/Load.gpk", kLoadPackTag, {{kLoadingPicture, Dds(16, 16)}}); }

    // Declared first, so it is built before the other members here and destroyed after them.
    gametest::GameStateGuard state;
    qtest::TempDir root;
    CSound sound;
    std::string caller;
    std::string oldXdg;
    bool hadXdg = false;
    int counter = 0;
    TestInput input;
    TestApp testApp;
};

} // namespace directortest
