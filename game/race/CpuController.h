// The computer opponents' decisions, pressed into racers' button blocks.
// A declaration until its behaviour is built.
#pragma once

#include <cstdint>

class CRacer;

class CCpuController {
public:
    CCpuController() = default;
    virtual ~CCpuController() = default;
    CCpuController(const CCpuController&) = delete;
    CCpuController& operator=(const CCpuController&) = delete;

    bool Bind(CRacer* racer, std::int32_t level);
    bool Update();
};
