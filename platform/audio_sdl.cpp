// Audio output over SDL2: the device's callback pulls the mixer.
#include "sound.h"

#include <SDL.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{

SDL_AudioDeviceID device = 0;
bool outputOpen = false;

void Callback(void*, Uint8* stream, int len)
{
    // The device was opened with exactly the mixer's format, so len is whole stereo frames.
    MixAudio(reinterpret_cast<std::int16_t*>(stream), len / static_cast<int>(MIXER_CHANNELS * sizeof(std::int16_t)));
}

// ALSA's library prints its complaints about missing sound cards straight to
// standard error while SDL probes the drivers. Without audio the show runs
// silent and says nothing, so the probe's standard error goes nowhere.
class QuietStderr
{
public:
    QuietStderr()
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0)
            dup2(null, STDERR_FILENO);
        if (null >= 0)
            close(null);
    }
    ~QuietStderr()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

} // namespace

Ref<TChannel> PlaySound(const Ref<TSound>& sound, const Ref<TChannel>& channel)
{
    Ref<TChannel> ch = channel ? channel : std::make_shared<TChannel>();
    ch->voice = StartVoice(sound); // the mixer holds the sound while it plays
    return ch;
}

bool OpenAudioOutput(bool pulled)
{
    if (outputOpen)
        return true;
    if (pulled) {
        outputOpen = true;
        return true;
    }
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    SDL_AudioSpec want {};
    want.freq = MIXER_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = MIXER_CHANNELS;
    // 1024 sample frames, 23 ms: a sound starts within about two buffers.
    want.samples = 1024;
    want.callback = Callback;
    SDL_AudioSpec have {};
    // No changes allowed: whatever the hardware wants, SDL converts to it.
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(device, 0);
    outputOpen = true;
    return true;
}

void CloseAudioOutput()
{
    if (!outputOpen)
        return;
    if (device != 0) {
        // Returns once the callback has run for the last time.
        SDL_CloseAudioDevice(device);
        device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    outputOpen = false;
}

bool AudioOutputOpen()
{
    return outputOpen;
}
