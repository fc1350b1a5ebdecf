// Audio output over SDL2: the device's callback pulls the mixer.
#include "sound.h"

#include "live.h"

#include <SDL.h>

#include <dlfcn.h>
#include <mutex>
#include <system_error>
#include <thread>

namespace
{

SDL_AudioDeviceID device = 0;
bool outputOpen = false;

// StartAudioOutput's thread. The state above is the main thread's again once
// it is joined; at the latest the process's exit joins it.
struct Opener {
    std::thread thread;
    ~Opener()
    {
        if (thread.joinable())
            thread.join();
    }
};
Opener opener;

void FinishOpening()
{
    if (opener.thread.joinable())
        opener.thread.join();
}

void Callback(void*, Uint8* stream, int len)
{
    // The device was opened with exactly the mixer's format, so len is whole stereo frames.
    MixAudio(reinterpret_cast<std::int16_t*>(stream), len / static_cast<int>(MIXER_CHANNELS * sizeof(std::int16_t)));
}

extern "C" void DropAlsaMessage(const char*, int, const char*, int, const char*, ...) { }

// ALSA's library prints its complaints about missing sound cards to standard
// error while SDL probes the drivers; without audio the show runs silent and
// says nothing. ALSA's own error handler drops them. Standard error itself
// stays as it is: the main thread may be writing a real error meanwhile.
// The library is looked up at run time, since SDL may load it later or never.
void QuietAlsa()
{
    static std::once_flag once;
    std::call_once(once, [] {
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL); // kept: ALSA holds our handler
        if (!alsa)
            return;
        if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler")))
            set(DropAlsaMessage);
    });
}

bool OpenDevice()
{
    QuietAlsa();
    std::unique_lock<std::mutex> lock(live::SdlStartLock());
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
        // SDL's ALSA driver takes up to 100 ms to stop watching for devices: not while Graphics waits.
        lock.unlock();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(device, 0);
    outputOpen = true;
    return true;
}

} // namespace

Ref<TChannel> PlaySound(const Ref<TSound>& sound, const Ref<TChannel>& channel)
{
    Ref<TChannel> ch = channel ? channel : std::make_shared<TChannel>();
    ch->voice = StartVoice(sound); // the mixer holds the sound while it plays
    return ch;
}

bool OpenAudioOutput(bool pulled)
{
    FinishOpening();
    if (outputOpen)
        return true;
    if (pulled) {
        outputOpen = true;
        return true;
    }
    return OpenDevice();
}

void StartAudioOutput()
{
    if (outputOpen || opener.thread.joinable())
        return;
    try {
        opener.thread = std::thread([] {
            OpenDevice();
            SDL_TLSCleanup(); // what SDL keeps per thread (its error message) goes with a thread not its own
        });
    } catch (const std::system_error&) {
        OpenDevice(); // no thread to be had: open it here
    }
}

void CloseAudioOutput()
{
    FinishOpening();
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
    FinishOpening();
    return outputOpen;
}
