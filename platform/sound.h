// Sounds, channels and the software mixer.
//
// Terms: a sample is one 16-bit signed value of one channel; a sample frame
// holds one sample per channel. A sound is decoded whole into memory and
// keeps its own channel count (mono stays mono). The mixer outputs 44,100 Hz
// stereo: a mono sound plays the same samples on both sides at full level;
// channels are summed and saturated to the 16-bit range. A sound of another
// rate plays at 44,100 Hz all the same (there is no resampling); of a sound
// with more than two channels the first two are heard.
//
// The mixer runs on the audio output's callback thread (SDL2). Without an
// audio output sounds and channels do nothing, with no error.
#pragma once

#include "object.h"
#include "stream.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

constexpr int MIXER_RATE = 44100; // sample frames per second
constexpr int MIXER_CHANNELS = 2;

// The allocator of a sound's samples. New samples are left unset, not zeroed:
// LoadSound's decoders write every one, each into its own part, so the
// buffer's memory is first touched by them side by side. Long buffers are
// given huge pages where the system has them.
void* AllocateSampleMemory(std::size_t bytes);
void FreeSampleMemory(void* p) noexcept;

template <class T> struct SampleAllocator {
    using value_type = T;
    SampleAllocator() = default;
    template <class U> SampleAllocator(const SampleAllocator<U>&) noexcept { }
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateSampleMemory(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { FreeSampleMemory(p); }
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U> bool operator==(const SampleAllocator<U>&) const noexcept { return true; }
};

using SampleBuffer = std::vector<std::int16_t, SampleAllocator<std::int16_t>>;

class TSound : public TObject
{
public:
    SampleBuffer samples; // interleaved, channels per sample frame; resize leaves new samples unset
    int channels = 0;
    int rate = 0; // sample frames per second
    std::int64_t frames = 0; // sample frames
    bool loop = false;
};

class TChannel : public TObject
{
public:
    int voice = -1; // mixer slot, -1 when the sound could not start
};

// Loads the Ogg Vorbis track at url, decoded whole into 16-bit samples
// (host byte order), in parallel segments for long tracks, the result
// identical to one decoder's. Flags: 1 loops, 0 plays once. Nothing on
// failure, with the reason in LoadError(): not Ogg Vorbis, a damaged or
// missing page, a track cut short (no end-of-stream page), chained streams
// of differing formats, or a length beyond 2^28 samples. Compressed bytes
// embedded in the executable are given back to the system once decoded (they
// read the same if read again); other bytes are left as they are.
Ref<TSound> LoadSound(const std::string& url, int flags = 0);
Ref<TSound> LoadSound(const void* bytes, std::size_t length, const std::string& url, int flags = 0);

// Starts sound on a new channel of the mixer (channel nothing), returns the
// channel. Given a channel, that object is pointed at the new voice and
// returned. A null or empty sound, or no free voice, gives a channel with voice -1.
Ref<TChannel> PlaySound(const Ref<TSound>& sound, const Ref<TChannel>& channel = nullptr);

// The mixer itself. MixAudio writes frames sample frames of 44,100 Hz stereo
// (2 x frames samples) from every playing channel; sounds that end stop their
// channel. Called by the audio callback, or by a caller that pulls the output
// itself (the capture tool). Never allocates, locks or blocks.
void MixAudio(std::int16_t* out, int frames);

// Starts sound on a free mixer voice (of 32); gives the voice, or -1 when all
// are busy or the sound is null or empty. The mixer keeps a reference to the
// sound until its voice is reused or stopped, so the callback never frees it.
// StartVoice and StopAllVoices are for the main thread.
int StartVoice(const Ref<TSound>& sound);
bool VoicePlaying(int voice);
// Stops every voice, for tests; waits for a MixAudio call in progress to finish.
void StopAllVoices();

// Audio output: opened by the platform's start, closed by the end hooks.
// OpenAudioOutput gives false, silently, when there is no audio output.
// With pulled set, no device is opened and MixAudio is left to the caller.
// StartAudioOutput opens it as OpenAudioOutput() does, on a thread of its
// own, and returns at once, so that the start-up does not wait for the sound
// drivers (about 100 ms where there is no sound card). Voices started
// meanwhile are heard once it is open. The other three wait for that opening
// to finish first.
bool OpenAudioOutput(bool pulled = false);
void StartAudioOutput();
void CloseAudioOutput();
bool AudioOutputOpen();

// For tests and benchmarks: how many decoders LoadSound runs side by side,
// each on a segment of the track (1: one decoder; 0, the default: one per
// core, at most 16, for tracks of 4 s or more).
void SetSoundDecoders(int count);
