// libFuzzer target: arbitrary bytes as an Ogg Vorbis track, decoded whole,
// by one decoder or by several over segments.
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     tests/fuzz/fuzz_sound.cpp platform/sound.cpp platform/mixer.cpp platform/stream.cpp \
//     $(pkg-config --libs vorbisfile ogg) -o fuzz_sound
//   ./fuzz_sound -max_total_time=30 -rss_limit_mb=2048 tests/fixtures
#include "platform/sound.h"
#include "platform/stream.h"

#include <ogg/ogg.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// libvorbisfile 1.3.7 itself leaks 8 bytes when it fails to open some damaged
// chained files (OV_EREAD); a plain ov_open of the same bytes leaks the same.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libvorbisfile.so\n";
}

// Mutated pages fail their checksums and stop at the first check; most
// inputs get their checksums made good, so that the decoder sees them.
std::vector<unsigned char> WithGoodChecksums(const std::uint8_t* data, std::size_t size)
{
    std::vector<unsigned char> b(data, data + size);
    for (std::size_t i = 0; i + 27 <= b.size();) {
        const std::size_t segs = b[i + 26];
        if (std::memcmp(&b[i], "OggS", 4) != 0 || i + 27 + segs > b.size()) {
            ++i;
            continue;
        }
        std::size_t body = 0;
        for (std::size_t k = 0; k < segs; ++k)
            body += b[i + 27 + k];
        if (i + 27 + segs + body > b.size()) {
            ++i;
            continue;
        }
        ogg_page page { &b[i], static_cast<long>(27 + segs), &b[i + 27 + segs], static_cast<long>(body) };
        ogg_page_checksum_set(&page);
        i += 27 + segs + body;
    }
    return b;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SetSoundDecoders(1 + static_cast<int>(size % 3));
    const std::vector<unsigned char> bytes
        = size % 8 != 0 ? WithGoodChecksums(data, size) : std::vector<unsigned char>(data, data + size);
    const Ref<TSound> sound = LoadSound(bytes.data(), bytes.size(), "fuzz");
    if (!sound) {
        if (LoadError().rfind("fuzz: ", 0) != 0)
            __builtin_trap(); // every failure names the address
        return 0;
    }
    if (sound->channels < 1 || sound->rate < 1 || sound->frames < 0
        || sound->samples.size() != static_cast<std::size_t>(sound->frames * sound->channels))
        __builtin_trap();
    // Mixed, it plays to its end and stops.
    StopAllVoices();
    if (sound->frames > 0 && sound->frames < 100000) {
        const int voice = StartVoice(sound);
        static std::int16_t out[2 * 4096];
        for (std::int64_t left = sound->frames; left > 0; left -= 4096)
            MixAudio(out, 4096);
        if (VoicePlaying(voice))
            __builtin_trap();
    }
    return 0;
}
