#include "sound.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

namespace
{

constexpr int voiceCount = 32;

// A voice's fields are written by the thread that claims it before it
// publishes Playing (release); from then on only the mixer touches pos, and
// the voice goes back to Free when its sound ends (release again), so the
// next claimer (acquire) sees the mixer's last writes.
enum State : int { Free, Claimed, Playing };

struct Voice {
    std::atomic<int> state { Free };
    const std::int16_t* samples = nullptr;
    std::int64_t frames = 0;
    std::int64_t pos = 0;
    int channels = 0;
    bool loop = false;
};

std::array<Voice, voiceCount> voices;

// The sounds the voices play, held on the main thread's side: a sound's last
// reference is never dropped inside the callback.
std::array<Ref<TSound>, voiceCount> playing;

// MixAudio calls in progress, so that stopping a voice can wait until no
// mixer still reads its samples.
std::atomic<int> mixing { 0 };

void WaitForMixer()
{
    while (mixing.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

// Adds frames sample frames of voice v into acc (stereo int32); false when the sound ended.
bool MixVoice(Voice& v, std::int32_t* acc, int frames)
{
    const std::int16_t* s = v.samples;
    const int ch = v.channels;
    std::int64_t pos = v.pos;
    for (int i = 0; i < frames; ++i) {
        if (pos >= v.frames) {
            if (!v.loop)
                return false;
            pos = 0;
        }
        const std::int16_t* f = s + pos * ch;
        // Mono plays on both sides at full level; beyond two channels only the first two are heard.
        acc[2 * i] += f[0];
        acc[2 * i + 1] += f[ch > 1 ? 1 : 0];
        ++pos;
    }
    if (pos >= v.frames && !v.loop)
        return false;
    v.pos = pos;
    return true;
}

} // namespace

void MixAudio(std::int16_t* out, int frames)
{
    if (!out || frames <= 0)
        return;
    mixing.fetch_add(1, std::memory_order_seq_cst);
    constexpr int chunk = 256;
    std::int32_t acc[2 * chunk];
    for (int done = 0; done < frames; done += chunk) {
        const int n = std::min(chunk, frames - done);
        std::fill_n(acc, 2 * n, 0);
        for (Voice& v : voices) {
            if (v.state.load(std::memory_order_acquire) != Playing)
                continue;
            if (!MixVoice(v, acc, n))
                v.state.store(Free, std::memory_order_release);
        }
        // Saturate, never wrap: loud sums clip at the 16-bit limits.
        for (int i = 0; i < 2 * n; ++i)
            out[2 * static_cast<std::size_t>(done) + i]
                = static_cast<std::int16_t>(std::clamp<std::int32_t>(acc[i], -32768, 32767));
    }
    mixing.fetch_sub(1, std::memory_order_seq_cst);
}

int StartVoice(const Ref<TSound>& sound)
{
    if (!sound || sound->channels < 1 || sound->frames <= 0
        || sound->samples.size() < static_cast<std::size_t>(sound->frames) * static_cast<std::size_t>(sound->channels))
        return -1;
    for (int i = 0; i < voiceCount; ++i) {
        Voice& v = voices[i];
        int expected = Free;
        if (!v.state.compare_exchange_strong(expected, Claimed, std::memory_order_acquire))
            continue;
        playing[i] = sound; // the sound it replaces has finished playing
        v.samples = sound->samples.data();
        v.frames = sound->frames;
        v.channels = sound->channels;
        v.loop = sound->loop;
        v.pos = 0;
        v.state.store(Playing, std::memory_order_release);
        return i;
    }
    return -1;
}

bool VoicePlaying(int voice)
{
    if (voice < 0 || voice >= voiceCount)
        return false;
    return voices[voice].state.load(std::memory_order_acquire) != Free;
}

void StopAllVoices()
{
    for (Voice& v : voices)
        v.state.store(Free, std::memory_order_seq_cst);
    // A mixer that read Playing before the stores may still be reading samples.
    WaitForMixer();
    for (Ref<TSound>& s : playing)
        s.reset();
}
