// What effects and the device share. While an effect pass is active it draws
// with its own program instead of the generated fixed-function one; these are
// the few things of the device an effect needs, so that effects never see the
// device's internals.
#pragma once

#include "platform/d3d9/D3D9.h"

#include "platform/d3d9/GlCalls.h"

#include <memory>

namespace qplat::d3d9 {

struct Core;

// The GL side of a device, as a program hook sees it (drawing thread only).
class GlDrawContext {
public:
    // Binds the program unless it is bound already.
    virtual void UseProgram(GLuint program) = 0;
    // The GL name of a texture, made or refreshed first; 0 when it cannot be drawn.
    virtual GLuint TextureName(IDirect3DBaseTexture9* texture) = 0;
    // Binds a 2-D texture and a sampler object to a unit, unless they are
    // bound there already.
    virtual void BindTexture2D(GLuint unit, GLuint texture, GLuint sampler) = 0;

protected:
    ~GlDrawContext() = default;
};

class ProgramHook {
public:
    // Binds the program and its parameters; false when the pass cannot draw.
    virtual bool Prepare(GlDrawContext& gl) = 0;
    // Gives the bound program the device's alpha test: the function (0 with
    // the test off) and the 8-bit reference.
    virtual void SetAlphaTest(GLint func, float ref) = 0;

protected:
    ~ProgramHook() = default;
};

// The device side, for effects.
std::shared_ptr<Core> DeviceCore(IDirect3DDevice9* device);
// Null when the device is headless.
GlDrawContext* DeviceGl(IDirect3DDevice9* device);
ProgramHook* ActiveProgramHook(IDirect3DDevice9* device);
// Ends the merged draw, then draws with hook (null: the generated program).
void SetProgramHook(IDirect3DDevice9* device, ProgramHook* hook);
// Sends the merged draw, so that draws made so far keep the values they had.
void EndMergedDraw(IDirect3DDevice9* device);
// Builds every pass of every effect made on the device that has not been
// built yet (drawing thread, device with GL).
void CompileEffectsOf(IDirect3DDevice9* device, GlDrawContext& gl);

} // namespace qplat::d3d9
