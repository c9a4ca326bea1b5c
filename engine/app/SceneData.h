// A scene text kept as a resource: the text is the object's name.
//
// A .sce file is a u32 n (the text's length + 1, or 0 for no text) followed
// by the n bytes of the text with its NUL.
#pragma once

#include "engine/app/SceneBase.h"

class CSceneData : public CSceneBase {
public:
    CSceneData() = default;
    ~CSceneData() override { CSceneData::Release(0); }
    CSceneData(const CSceneData&) = delete;
    CSceneData& operator=(const CSceneData&) = delete;

    int Release(int unused = 0) override
    {
        CResourceBase::Release(unused);
        return 1;
    }

    int Init(std::int32_t) override { return 1; }
    int Update(std::int32_t) override { return 1; }
    int Draw(std::int32_t) override { return 1; }

    // 1, or 0 when the file cannot be read or is not a whole scene file (a
    // length past the file's end, a text without its NUL); the object then
    // keeps what it held.
    int Read(const char* path);
    // Replaces the file only once it is written whole; 0 on any failure.
    int Write(const char* path);

    // The longest text a file may hold.
    static constexpr std::uint32_t kMaxTextBytes = 1u << 24;
};
