// The engine's abstract scene: a named resource with init, update and draw.
#pragma once

#include "engine/core/ResourceBase.h"

#include <cstdint>

class CSceneBase : public CResourceBase {
public:
    CSceneBase() = default;
    ~CSceneBase() override = default;

    virtual int Init(std::int32_t argument) = 0;
    virtual int Update(std::int32_t argument) = 0;
    virtual int Draw(std::int32_t argument) = 0;
};
