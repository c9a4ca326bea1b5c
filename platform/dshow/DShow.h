// The movie graph the engine plays films through: a filter graph that renders
// a file, a sample grabber that keeps the latest video frame as 24-bit BGR,
// and the control, seeking, position, audio and video interfaces the engine
// asks the graph for. Built on libavformat, libavcodec, libswscale and
// libswresample; docs/platform-dshow.md says how the Windows graph maps.
//
// This layer cannot reach the sound layer, so a graph plays its film's sound
// into an AudioRendererOutput that the engine implements and adds to the
// graph as an audio renderer filter (CreateAudioRenderer) before RenderFile,
// as a Windows program may add its own renderer before rendering.
#pragma once

#include "platform/win32/Types.h"
#include "platform/win32/Window.h"

#include <cstdint>
#include <memory>

struct IUnknown;
using LPUNKNOWN = IUnknown*;

using CLSID = GUID;
using REFCLSID = const GUID&;
using REFERENCE_TIME = LONGLONG; // 100 ns units
using REFTIME = double;           // seconds
using LONG_PTR = std::intptr_t;
using OAFilterState = LONG;
using OAEVENT = LONG_PTR;

extern const CLSID CLSID_FilterGraph;
extern const CLSID CLSID_SampleGrabber;
extern const IID IID_IGraphBuilder;
extern const IID IID_IBaseFilter;
extern const IID IID_ISampleGrabber;
extern const IID IID_IMediaControl;
extern const IID IID_IMediaEventEx;
extern const IID IID_IMediaSeeking;
extern const IID IID_IMediaPosition;
extern const IID IID_IVideoWindow;
extern const IID IID_IBasicVideo;
extern const IID IID_IBasicAudio;
extern const IID IID_IVideoFrameStep;
extern const GUID MEDIATYPE_Video;
extern const GUID MEDIATYPE_Audio;
extern const GUID MEDIASUBTYPE_RGB24;
extern const GUID FORMAT_VideoInfo;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;

namespace qplat::dshow {
// E_NOINTERFACE; the sound layer declares that name too, and a program may
// include both layers.
constexpr HRESULT kNoInterface = static_cast<HRESULT>(0x80004002u);
} // namespace qplat::dshow
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
constexpr HRESULT HRESULT_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u);
constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);
constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = static_cast<HRESULT>(0x8004022Fu);
constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = static_cast<HRESULT>(0x80040240u);
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x80040265u);
constexpr HRESULT VFW_S_PARTIAL_RENDER = static_cast<HRESULT>(0x00040242u);
constexpr HRESULT VFW_S_VIDEO_NOT_RENDERED = static_cast<HRESULT>(0x00040257u);
constexpr HRESULT VFW_S_AUDIO_NOT_RENDERED = static_cast<HRESULT>(0x00040258u);

constexpr LONG OATRUE = -1;
constexpr LONG OAFALSE = 0;

// OAFilterState values.
constexpr OAFilterState State_Stopped = 0;
constexpr OAFilterState State_Paused = 1;
constexpr OAFilterState State_Running = 2;

// IMediaSeeking::SetPositions flags.
constexpr DWORD AM_SEEKING_NoPositioning = 0x0;
constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x1;
constexpr DWORD AM_SEEKING_RelativePositioning = 0x2;
constexpr DWORD AM_SEEKING_IncrementalPositioning = 0x3;
constexpr DWORD AM_SEEKING_PositioningBitsMask = 0x3;

// Event codes.
constexpr LONG EC_COMPLETE = 0x01;

constexpr REFERENCE_TIME kReferenceTimePerSecond = 10000000;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // positive: rows bottom-up
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat; // CoTaskMemAlloc'd; the receiver frees it with CoTaskMemFree
};

namespace qplat::dshow {

// What every interface of the layer offers. (The sound layer declares the
// whole IUnknown; a program may include both layers.)
class Unknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~Unknown() = default;
};

} // namespace qplat::dshow

struct IBaseFilter : qplat::dshow::Unknown {
protected:
    ~IBaseFilter() = default;
};

struct IGraphBuilder : qplat::dshow::Unknown {
    virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
    // Builds the decoding chain for the file. The video goes through the
    // sample grabber in the graph (if any); the sound to the audio renderer
    // in the graph (if any), else it is not rendered.
    virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;

protected:
    ~IGraphBuilder() = default;
};

struct ISampleGrabber : qplat::dshow::Unknown {
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT SetBufferSamples(BOOL buffer) = 0;
    // Copies the latest frame; *size in: the room, out: the bytes. A null
    // buffer asks for the size.
    virtual HRESULT GetCurrentBuffer(LONG* size, LONG* buffer) = 0;

protected:
    ~ISampleGrabber() = default;
};

struct IMediaControl : qplat::dshow::Unknown {
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG msTimeout, OAFilterState* state) = 0;

protected:
    ~IMediaControl() = default;
};

struct IMediaEventEx : qplat::dshow::Unknown {
    // E_ABORT when no event comes within the time-out (real milliseconds).
    virtual HRESULT GetEvent(LONG* eventCode, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) = 0;
    virtual HRESULT FreeEventParams(LONG eventCode, LONG_PTR param1, LONG_PTR param2) = 0;

protected:
    ~IMediaEventEx() = default;
};

struct IMediaSeeking : qplat::dshow::Unknown {
    virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
    virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
    virtual HRESULT GetDuration(LONGLONG* duration) = 0;

protected:
    ~IMediaSeeking() = default;
};

struct IMediaPosition : qplat::dshow::Unknown {
    virtual HRESULT get_Duration(REFTIME* length) = 0;
    virtual HRESULT get_CurrentPosition(REFTIME* time) = 0;
    virtual HRESULT get_StopTime(REFTIME* time) = 0;

protected:
    ~IMediaPosition() = default;
};

struct IVideoWindow : qplat::dshow::Unknown {
    // There is never a window; the setting is kept and reported.
    virtual HRESULT put_AutoShow(LONG autoShow) = 0;
    virtual HRESULT get_AutoShow(LONG* autoShow) = 0;

protected:
    ~IVideoWindow() = default;
};

struct IBasicVideo : qplat::dshow::Unknown {
    virtual HRESULT GetVideoSize(LONG* width, LONG* height) = 0;

protected:
    ~IBasicVideo() = default;
};

struct IBasicAudio : qplat::dshow::Unknown {
    // Hundredths of a decibel, -10000 to 0.
    virtual HRESULT put_Volume(LONG volume) = 0;
    virtual HRESULT get_Volume(LONG* volume) = 0;

protected:
    ~IBasicAudio() = default;
};

struct IVideoFrameStep : qplat::dshow::Unknown {
    // S_OK when the graph can step frames; this one cannot (S_FALSE).
    virtual HRESULT CanStep(LONG multiple, IUnknown* stepObject) = 0;

protected:
    ~IVideoFrameStep() = default;
};

// The two classes of the layer: CLSID_FilterGraph and CLSID_SampleGrabber.
// COM must be initialised on the calling thread (CO_E_NOTINITIALIZED).
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* out);
LPVOID CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(LPVOID block);

namespace qplat {

// The sound of a film, as the graph delivers it: 16-bit stereo at this rate.
constexpr DWORD kMovieAudioRate = 44100;
constexpr DWORD kMovieAudioChannels = 2;

// Where a graph plays its film's sound: a looping ring of kMovieAudioRate
// stereo 16-bit frames that something above this layer plays (the engine's
// sound device). The graph's decode thread writes it and reads its cursor;
// the graph's owner's thread starts, stops and sets the volume. The
// implementation guards itself.
class AudioRendererOutput {
public:
    virtual ~AudioRendererOutput() = default;
    // Frames in the ring; constant.
    virtual DWORD RingFrames() const = 0;
    // Copies frames (interleaved left, right) into the ring from a frame
    // offset, wrapping at its end.
    virtual bool Write(DWORD offset, const std::int16_t* samples, DWORD frames) = 0;
    // The frame the ring plays next.
    virtual bool GetPlayCursor(DWORD* frame) = 0;
    // Plays, looping, from the cursor.
    virtual bool Start() = 0;
    // Holds the cursor where it is.
    virtual void Stop() = 0;
    // Cursor to frame 0 and the whole ring silent; called while stopped.
    virtual void Rewind() = 0;
    // Hundredths of a decibel, -10000 to 0.
    virtual bool SetVolume(LONG volume) = 0;
};

// A filter that plays a film's sound into the output (which it then owns).
// RenderFile connects the film's sound to the first such filter in the graph.
HRESULT CreateAudioRenderer(std::unique_ptr<AudioRendererOutput> output, IBaseFilter** filter);

} // namespace qplat
