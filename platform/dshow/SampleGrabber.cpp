// The sample grabber: takes the film's video as 24-bit BGR and keeps a copy
// of the latest frame for whoever asks.
#include "platform/dshow/Internal.h"

#include <cstring>

namespace qplat::dshow {

namespace {
// A media type field left at this zero GUID counts as "no preference": AcceptsVideo matches it
// against whatever the graph delivers.
constexpr GUID kAnyType{};
} // namespace

HRESULT SampleGrabberFilter::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IBaseFilter || iid == IID_QplatSampleGrabber) {
        *out = static_cast<IBaseFilter*>(this);
    } else if (iid == IID_ISampleGrabber) {
        *out = static_cast<ISampleGrabber*>(this);
    } else {
        *out = nullptr;
        return kNoInterface;
    }
    AddRef();
    return S_OK;
}

HRESULT SampleGrabberFilter::SetMediaType(const AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    m_type = *type;
    // The format block belongs to the caller, so no pointer to it is kept. AcceptsVideo compares
    // just the three GUIDs, which survive the copy.
    m_type.pUnk = nullptr;
    m_type.cbFormat = 0;
    m_type.pbFormat = nullptr;
    m_typeSet = true;
    return S_OK;
}

bool SampleGrabberFilter::AcceptsVideo() const
{
    std::lock_guard lock(m_lock);
    if (!m_typeSet)
        return true;
    // The graph delivers RGB24 only; a type that asks for something else
    // leaves the grabber unconnected.
    const bool major = m_type.majortype == kAnyType || m_type.majortype == MEDIATYPE_Video;
    const bool sub = m_type.subtype == kAnyType || m_type.subtype == MEDIASUBTYPE_RGB24;
    const bool format = m_type.formattype == kAnyType || m_type.formattype == FORMAT_VideoInfo;
    return major && sub && format;
}

void SampleGrabberFilter::Connect(int width, int height, REFERENCE_TIME frameDuration)
{
    std::lock_guard lock(m_lock);
    m_connected = true;
    m_width = width;
    m_height = height;
    m_frameDuration = frameDuration;
    // A frame kept from an earlier connection may have other dimensions, so GetCurrentBuffer must
    // refuse until Present has stored one from this connection.
    m_hasFrame = false;
}

bool SampleGrabberFilter::Connected() const
{
    std::lock_guard lock(m_lock);
    return m_connected;
}

HRESULT SampleGrabberFilter::GetConnectedMediaType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    if (!m_connected)
        return VFW_E_NOT_CONNECTED;
    // On success this block passes to the caller through pbFormat, and the caller frees it with
    // CoTaskMemFree. The not-connected test comes first, so a refusal allocates nothing.
    auto* info = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    if (!info)
        return E_OUTOFMEMORY;
    std::memset(info, 0, sizeof *info);
    // Rows are tightly packed (not padded to 4 bytes as in a DIB): the frame
    // is exactly width x height x 3 bytes, bottom row first.
    const ULONG bytes = static_cast<ULONG>(m_width) * static_cast<ULONG>(m_height) * 3;
    info->AvgTimePerFrame = m_frameDuration;
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = m_width;
    // A positive height marks the picture as bottom-up, which matches the row order of the stored
    // frame.
    info->bmiHeader.biHeight = m_height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 24;
    info->bmiHeader.biCompression = BI_RGB;
    info->bmiHeader.biSizeImage = bytes;
    *type = AM_MEDIA_TYPE{};
    type->majortype = MEDIATYPE_Video;
    type->subtype = MEDIASUBTYPE_RGB24;
    type->bFixedSizeSamples = TRUE;
    type->bTemporalCompression = FALSE;
    type->lSampleSize = bytes;
    type->formattype = FORMAT_VideoInfo;
    type->cbFormat = sizeof(VIDEOINFOHEADER);
    type->pbFormat = reinterpret_cast<BYTE*>(info);
    return S_OK;
}

HRESULT SampleGrabberFilter::SetBufferSamples(BOOL buffer)
{
    m_buffering.store(buffer != FALSE);
    return S_OK;
}

HRESULT SampleGrabberFilter::GetCurrentBuffer(LONG* size, LONG* buffer)
{
    if (!size)
        return E_POINTER;
    if (!m_buffering.load())
        return VFW_E_WRONG_STATE;
    std::lock_guard lock(m_lock);
    if (!m_connected)
        return VFW_E_NOT_CONNECTED;
    if (!m_hasFrame)
        return VFW_E_WRONG_STATE;
    const auto bytes = static_cast<LONG>(m_front.size());
    // A null buffer is a size query: the caller learns the byte count, allocates, then calls
    // again. A 640 x 480 frame reports 921600.
    if (!buffer) {
        *size = bytes;
        return S_OK;
    }
    if (*size < bytes)
        return E_OUTOFMEMORY;
    std::memcpy(buffer, m_front.data(), m_front.size());
    *size = bytes;
    return S_OK;
}

void SampleGrabberFilter::Present(MediaReader& reader, const AVFrame* frame)
{
    // Frames count as presented even when buffering is off or the conversion below fails.
    m_presented.fetch_add(1);
    if (!m_buffering.load())
        return;
    // The slow conversion writes to m_back without the lock, so readers of m_front aren't held up.
    // This relies on one thread at a time calling Present. If Convert fails, the previous frame
    // stays current.
    m_back.resize(static_cast<std::size_t>(reader.Width()) * static_cast<std::size_t>(reader.Height()) * 3);
    if (!reader.Convert(frame, m_back.data()))
        return;
    std::lock_guard lock(m_lock);
    // Swapping publishes the new frame in constant time and leaves the old allocation in m_back
    // for the next resize to reuse.
    m_front.swap(m_back);
    m_hasFrame = true;
}

void SampleGrabberFilter::Forget()
{
    std::lock_guard lock(m_lock);
    // The pixels stay in m_front but can't be fetched until Present stores a new frame.
    m_hasFrame = false;
}

} // namespace qplat::dshow
