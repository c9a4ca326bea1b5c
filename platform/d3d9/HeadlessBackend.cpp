// The back end of a device without a GL context: nothing is drawn, so there
// is nothing to do. The device still checks and counts every call, and
// resources keep their CPU data.
#include "platform/d3d9/Backend.h"

namespace qplat::d3d9 {

namespace {

class HeadlessBackend final : public Backend {
public:
    GlDrawContext* Gl() override { return nullptr; }
    void MakeCurrent() override {}
    bool ResizeBackBuffer(Surface&, Surface*) override { return true; }
    void CreateDepthStencil(Surface&) override {}
    void TextureTargetBound(Texture&, UINT) override {}

    // Nothing is ever merged: no draw reaches a back end that would merge it.
    void EndMergedDraw() override {}
    bool MergedDrawPending() const override { return false; }
    bool KeepMergedDrawAcross(DWORD, Texture*) override { return false; }
    void DiscardMergedDraw() override {}
    void SetMergeDraws(bool) override {}

    void Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override {}
    void DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override {}
    void DrawIndexedPrimitive(D3DPRIMITIVETYPE, INT, UINT, UINT) override {}
    void DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) override {}
    void DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, D3DFORMAT, const void*, UINT, UINT) override {}
    void StretchRect(Surface&, const RECT&, Surface&, const RECT&, D3DTEXTUREFILTERTYPE) override {}
    void Present() override {}

    bool ReadBack(UINT, UINT, UINT, UINT, D3DCOLOR*) override { return false; }
    void Finish() override {}
};

} // namespace

std::unique_ptr<Backend> CreateHeadlessBackend()
{
    return std::make_unique<HeadlessBackend>();
}

} // namespace qplat::d3d9
