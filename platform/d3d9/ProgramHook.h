// What effects and the device share. While an effect pass is active it draws
// with its own program instead of the generated fixed-function one; these are
// the few things of the device an effect needs, so that effects never see the
// device's internals.
#pragma once

#include "platform/d3d9/D3D9.h"

#include <epoxy/gl.h>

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

protected:
    ~GlDrawContext() = default;
};

class ProgramHook {
public:
    // Binds the program and its parameters; false when the pass cannot draw.
    virtual bool Prepare(GlDrawContext& gl) = 0;
    // Where the program takes the device's alpha test; -1 when it does not.
    virtual GLint AlphaFuncLocation() const = 0;
    virtual GLint AlphaRefLocation() const = 0;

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
