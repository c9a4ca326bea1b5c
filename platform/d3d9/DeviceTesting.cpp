// The device's test seams (D3D9Testing.h).
#include "platform/d3d9/D3D9Testing.h"

#include "platform/d3d9/Device.h"
#include "platform/d3d9/Resources.h"

#include <algorithm>

using qplat::d3d9::Device;

namespace {

// The cast is unchecked, so a pointer handed to these functions has to be a Device underneath.
Device* Impl(IDirect3DDevice9* device)
{
    return static_cast<Device*>(device);
}

} // namespace

namespace qplat {

void D3D9LoseDevice(IDirect3DDevice9* device, int lostChecks)
{
    if (device == nullptr)
        return;
    Device* d = Impl(device);
    // A positive count starts the device as Lost, while zero or less goes straight to NotReset
    // with the count held at 0. So 3 gives Lost with 3 checks, and -2 gives NotReset with 0.
    d->m_loss = lostChecks > 0 ? Device::Loss::Lost : Device::Loss::NotReset;
    d->m_lostChecks = std::max(lostChecks, 0);
}

std::size_t D3D9TextureCpuBytes(IDirect3DTexture9* texture)
{
    return texture != nullptr ? static_cast<qplat::d3d9::Texture*>(texture)->CpuBytes() : 0;
}

void D3D9FailResets(IDirect3DDevice9* device, int n)
{
    if (device != nullptr)
        Impl(device)->m_failResets = n;
}

void D3D9SetTracing(IDirect3DDevice9* device, bool on)
{
    if (device != nullptr)
        Impl(device)->m_tracing = on;
}

std::vector<D3D9Call> D3D9Trace(IDirect3DDevice9* device)
{
    if (device == nullptr)
        return {};
    Device* d = Impl(device);
    // The returned copy is made before the lock is released, so the caller holds a snapshot that
    // later calls on the device can't change.
    std::lock_guard l(d->m_traceLock);
    return d->m_trace;
}

void D3D9ClearTrace(IDirect3DDevice9* device)
{
    if (device == nullptr)
        return;
    Device* d = Impl(device);
    std::lock_guard l(d->m_traceLock);
    d->m_trace.clear();
}

int D3D9CountCalls(IDirect3DDevice9* device, const std::string& method)
{
    // Counting runs on the copy D3D9Trace made, after its lock is released. A null device gives an
    // empty trace and so a count of 0.
    const auto t = D3D9Trace(device);
    return static_cast<int>(std::count_if(t.begin(), t.end(), [&](const D3D9Call& c) { return c.method == method; }));
}

int D3D9CountCalls(IDirect3DDevice9* device, const std::string& method, std::uint64_t a)
{
    const auto t = D3D9Trace(device);
    return static_cast<int>(
        std::count_if(t.begin(), t.end(), [&](const D3D9Call& c) { return c.method == method && c.a == a; }));
}

D3D9Stats D3D9GetStats(IDirect3DDevice9* device)
{
    return device != nullptr ? Impl(device)->m_stats : D3D9Stats{};
}

std::size_t D3D9TextureArrayBytes(IDirect3DDevice9* device)
{
    return device != nullptr ? Impl(device)->m_backend->TextureArrayBytes() : 0;
}

void D3D9ResetStats(IDirect3DDevice9* device)
{
    if (device != nullptr)
        Impl(device)->m_stats = D3D9Stats{};
}

bool D3D9ReadBackBuffer(IDirect3DDevice9* device, std::vector<D3DCOLOR>& pixels, UINT& width, UINT& height)
{
    if (!D3D9HasGl(device))
        return false;
    Device* d = Impl(device);
    // A draw still open for merging could be missing from the pixels, so it is ended before the
    // backend is read.
    d->EndMergedDraw();
    width = d->m_params.BackBufferWidth;
    height = d->m_params.BackBufferHeight;
    // ReadBack gets only a raw pointer, so the buffer must have its full size first; 1024 by 768
    // needs 786432 entries. Widening width before the multiplication keeps the product out of
    // 32-bit arithmetic. Without GL the function returns earlier and leaves all three outputs as
    // they were.
    pixels.assign(static_cast<std::size_t>(width) * height, 0);
    return d->m_backend->ReadBack(0, 0, width, height, pixels.data());
}

bool D3D9ReadWindowFrame(IDirect3DDevice9* device, std::vector<D3DCOLOR>& pixels, UINT& width, UINT& height)
{
    if (!D3D9HasGl(device))
        return false;
    Device* d = Impl(device);
    d->EndMergedDraw();
    // Here the backend sets the size as well as the pixels, unlike D3D9ReadBackBuffer, which takes
    // the size from m_params.
    return d->m_backend->ReadWindowFrame(pixels, width, height);
}

D3DCOLOR D3D9ReadPixel(IDirect3DDevice9* device, UINT x, UINT y)
{
    if (!D3D9HasGl(device))
        return 0;
    Device* d = Impl(device);
    d->EndMergedDraw();
    D3DCOLOR c = 0;
    d->m_backend->ReadBack(x, y, 1, 1, &c);
    return c;
}

void D3D9Flush(IDirect3DDevice9* device)
{
    if (device == nullptr)
        return;
    Device* d = Impl(device);
    // The order matters: the merged draw has to be handed over before Finish is called.
    d->EndMergedDraw();
    d->m_backend->Finish();
}

bool D3D9HasGl(IDirect3DDevice9* device)
{
    // The null test comes first because Impl's result is dereferenced; the pixel reads above lean
    // on this check for both conditions.
    return device != nullptr && Impl(device)->m_backend->Gl() != nullptr;
}

void D3D9SetMergeDraws(IDirect3DDevice9* device, bool on)
{
    if (device == nullptr)
        return;
    Device* d = Impl(device);
    // Draws gathered under the old setting are ended before the setting changes.
    d->EndMergedDraw();
    d->m_backend->SetMergeDraws(on);
}

} // namespace qplat
