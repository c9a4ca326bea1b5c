// What the sound buffer's files share: the name of a WAVE file's data chunk
// and the notifications of a streamed voice.
#pragma once

#include "engine/sound/SoundBuffer.h"

#include <atomic>

namespace sound_buffer_detail {

constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');

// The notifications of a streamed voice, by their index in SoundVoice::events:
// the play cursor entering the first half, entering the second, and the stop.
enum VoiceEvent : DWORD {
    VOICE_EVENT_FIRST_HALF = 0,
    VOICE_EVENT_SECOND_HALF = 1,
    VOICE_EVENT_STOP = 2,
    VOICE_EVENT_COUNT = 3,
};
static_assert(sizeof(SoundVoice::events) / sizeof(HANDLE) == VOICE_EVENT_COUNT);

// Streaming threads started whose buffer has not started yet (a test seam's
// count, SoundTesting.h).
extern std::atomic<int> g_streamStartsPending;

// The largest block the last static Ogg load set aside for its decoded
// sound, for checking that a file's claimed length is not trusted blindly.
std::size_t LargestOggDecodeBlock();

} // namespace sound_buffer_detail
