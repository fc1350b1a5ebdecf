// Sounds: Ogg Vorbis decoding (whole and in parallel segments) and the software mixer.
#include "platform/sound.h"
#include "platform/stream.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "count_allocations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <span>
#include <thread>

namespace
{

using Bytes = std::vector<unsigned char>;

Bytes ReadFile(const std::string& path)
{
    // A file that cannot be opened leaves the stream failed, so the first iterator equals the end
    // one and the result is an empty vector, not an exception.
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The check does not stop the test: with a missing fixture the caller still gets an empty vector
// and carries on, with the file's name in the failure message.
Bytes Fixture(const std::string& name)
{
    Bytes b = ReadFile(std::string(FIXTURE_DIR) + "/" + name);
    EXPECT_FALSE(b.empty()) << name;
    return b;
}

// The left operand is taken by value, so the fixture passed in stays as it was and the joined
// bytes grow in the copy.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The plain way to decode a file, kept apart from the platform: one
// OggVorbis_File over the bytes, ov_read until it reports the end.
struct Reference {
    // Interleaved: a stereo frame takes two entries, so the size is total * channels once the
    // whole file has been decoded.
    std::vector<std::int16_t> samples;
    int channels = 0;
    long rate = 0;
    std::int64_t total = 0; // ov_pcm_total
};

// The data source behind the callbacks in DecodeReference. It borrows the bytes, which must
// outlive the OggVorbis_File reading them; pos stays between 0 and the size.
struct Reader {
    const Bytes* bytes;
    std::size_t pos = 0;
};

Reference DecodeReference(const Bytes& bytes)
{
    Reader r { &bytes };
    // The members are read, seek, close and tell, in that order. Close is null because the bytes
    // belong to the caller. Seek and tell have to be there, since ov_pcm_total can give a length
    // only for a seekable stream.
    const ov_callbacks cb {
        [](void* p, std::size_t size, std::size_t n, void* src) -> std::size_t {
            auto* rd = static_cast<Reader*>(src);
            // Clamped to what is left, so a read near the end is short and a read at the end
            // returns 0, which vorbisfile takes as the end of the file.
            const std::size_t k = std::min(size * n, rd->bytes->size() - rd->pos);
            std::memcpy(p, rd->bytes->data() + rd->pos, k);
            rd->pos += k;
            return k / size;
        },
        [](void* src, ogg_int64_t off, int whence) -> int {
            auto* rd = static_cast<Reader*>(src);
            const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? rd->pos : rd->bytes->size();
            // A target equal to the size is allowed: seeking by 0 from SEEK_END is how the length
            // of a stream is found. A target outside the bytes returns -1 and leaves pos
            // unchanged.
            if (base + off < 0 || base + off > static_cast<std::int64_t>(rd->bytes->size()))
                return -1;
            rd->pos = static_cast<std::size_t>(base + off);
            return 0;
        },
        nullptr,
        [](void* src) -> long { return static_cast<long>(static_cast<Reader*>(src)->pos); },
    };
    Reference ref;
    OggVorbis_File vf;
    // On failure the reference stays empty with total 0, which the caller's ASSERT_GT then
    // reports.
    if (ov_open_callbacks(&r, &vf, nullptr, 0, cb) != 0)
        return ref;
    ref.channels = ov_info(&vf, -1)->channels;
    ref.rate = ov_info(&vf, -1)->rate;
    ref.total = ov_pcm_total(&vf, -1);
    char buf[4096];
    int link;
    // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples. The result counts
    // bytes, so a full buffer of 4096 holds 2048 samples, or 1024 stereo frames. A negative
    // result, which is an error, ends the loop just as the end of the stream does; comparing the
    // sample count with total reveals that case.
    for (long got; (got = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &link)) > 0;) {
        const auto* s = reinterpret_cast<const std::int16_t*>(buf);
        ref.samples.insert(ref.samples.end(), s, s + got / 2);
    }
    ov_clear(&vf);
    return ref;
}

// The first sample index at which two decodes differ, or -1.
std::ptrdiff_t FirstDifference(std::span<const std::int16_t> a, std::span<const std::int16_t> b)
{
    // The four-iterator form stops at the end of the shorter range. If one decode is a prefix of
    // the other, the result is the shorter length: 100 samples against 120 equal ones and more
    // gives 100, not -1.
    const auto m = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (m.first == a.end() && m.second == b.end())
        return -1;
    return m.first - a.begin();
}

// Sets the decoder count for one scope. The destructor puts it back to 0 even when a failed ASSERT
// returns early, so a test's count does not leak into the next one.
struct DecoderCount {
    explicit DecoderCount(int n) { SetSoundDecoders(n); }
    ~DecoderCount() { SetSoundDecoders(0); }
};

void ExpectMatchesReference(const Bytes& bytes, const std::string& what)
{
    const Reference ref = DecodeReference(bytes);
    ASSERT_GT(ref.total, 0) << what;
    // Shows that the reference itself ran to the end, so a decode that broke off early cannot
    // serve as the standard.
    ASSERT_EQ(ref.samples.size(), static_cast<std::size_t>(ref.total * ref.channels)) << what;
    // 1 is the single decoder; the others split the track at different
    // places, so segment boundaries fall at many points of the stream.
    for (int decoders : { 1, 0, 2, 3, 7, 16 }) {
        // Lives for one pass of the loop, so the count is back at 0 before the next pass sets its
        // own.
        DecoderCount count(decoders);
        auto s = LoadSound(bytes.data(), bytes.size(), "snd_" + what);
        // A failed ASSERT leaves this helper but not the test that called it, so the remaining
        // tracks are still compared.
        ASSERT_TRUE(s) << what << ": " << LoadError();
        EXPECT_EQ(s->channels, ref.channels) << what;
        EXPECT_EQ(s->rate, ref.rate) << what;
        EXPECT_EQ(s->frames, ref.total) << what;
        EXPECT_FALSE(s->loop);
        // Comparing through an index names the first wrong sample in the message, which printing
        // two whole tracks would bury.
        EXPECT_EQ(FirstDifference(s->samples, ref.samples), -1) << what << " with " << decoders << " decoders";
    }
}

TEST(LoadSound, DecodesLikeAPlainDecodeWithAnyNumberOfDecoders)
{
    ExpectMatchesReference(Fixture("snd_mono.ogg"), "mono");
    ExpectMatchesReference(Fixture("snd_stereo.ogg"), "stereo");
    ExpectMatchesReference(Fixture("snd_22050.ogg"), "22050");
    // Two streams one after the other, the same format: one track.
    ExpectMatchesReference(Fixture("snd_mono.ogg") + Fixture("snd_tail.ogg"), "chained");
}

TEST(LoadSound, KeepsTheChannelCountAndRate)
{
    const Bytes mono = Fixture("snd_mono.ogg"), stereo = Fixture("snd_stereo.ogg"), low = Fixture("snd_22050.ogg");
    auto m = LoadSound(mono.data(), mono.size(), "snd_mono.ogg");
    // The last argument asks for looping, which the check of s->loop below expects; the other two
    // sounds leave it at its default.
    auto s = LoadSound(stereo.data(), stereo.size(), "snd_stereo.ogg", 1);
    auto l = LoadSound(low.data(), low.size(), "snd_22050.ogg");
    ASSERT_TRUE(m && s && l) << LoadError();
    EXPECT_EQ(m->channels, 1);
    EXPECT_EQ(m->rate, 44100);
    EXPECT_EQ(m->samples.size(), static_cast<std::size_t>(m->frames));
    // Three seconds at 44100 are 132300 frames, with one frame of tolerance.
    EXPECT_NEAR(static_cast<double>(m->frames), 3.0 * 44100, 1.0);
    EXPECT_EQ(s->channels, 2);
    EXPECT_EQ(s->samples.size(), static_cast<std::size_t>(2 * s->frames));
    EXPECT_TRUE(s->loop);
    // The fixture's right channel is silent for its first half second.
    for (std::int64_t f = 2000; f < 20000; ++f)
        ASSERT_NEAR(s->samples[2 * f + 1], 0, 40) << f;
    EXPECT_EQ(l->rate, 22050);
}

TEST(LoadSound, TheShowsMusicFromItsEmbeddedAddress)
{
    const std::string path = SOURCE_DIR "/music/quillmaro.ogg";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "no " << path << " yet";
    // Static, because IncbinAdd is handed a bare pointer and length: the bytes stay in place until
    // the program exits, whatever is looked up after this test.
    static const Bytes track = ReadFile(path);
    IncbinAdd("../music/quillmaro.ogg", track.data(), track.size());
    const Reference ref = DecodeReference(track);
    // No DecoderCount is alive yet, so this load runs with the default count. The single-decoder
    // load has to come after the declaration of one below.
    auto parallel = LoadSound("incbin::../music/quillmaro.ogg", 0);
    ASSERT_TRUE(parallel) << LoadError();
    EXPECT_EQ(parallel->channels, 1);
    EXPECT_EQ(parallel->rate, 44100);
    EXPECT_EQ(parallel->frames, ref.total);
    // At least 105 seconds of sound, that is 4,630,500 frames.
    EXPECT_GE(parallel->frames, 105 * 44100);
    EXPECT_FALSE(parallel->loop);
    EXPECT_EQ(FirstDifference(parallel->samples, ref.samples), -1);
    DecoderCount one(1);
    auto sequential = LoadSound("incbin::../music/quillmaro.ogg", 0);
    ASSERT_TRUE(sequential) << LoadError();
    EXPECT_EQ(FirstDifference(sequential->samples, parallel->samples), -1);
}

// The offset of the n-th Ogg page of bytes.
std::size_t PageOffset(const Bytes& bytes, int n)
{
    // The bound i + 4 keeps memcmp inside the bytes. The && reduces n only where the signature
    // matches, so n counts pages from 0: with n = 2, two matches are passed over and the third is
    // returned. With too few pages the result is the size, which a caller can use as an end.
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], "OggS", 4) == 0 && n-- == 0)
            return i;
    return bytes.size();
}

TEST(LoadSound, BrokenTracksGiveNothingAndAReason)
{
    const Bytes good = Fixture("snd_mono.ogg");
    // Computed from the index rather than drawn at random, so each run sees the same bytes.
    Bytes garbage(5000);
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<unsigned char>(i * 2654435761u >> 11);
    Bytes damaged = good;
    // Pages count from 0, so this is the fourth. The changed bytes begin 100 bytes into it, yet
    // the expected message names mid, the start of the page.
    const std::size_t mid = PageOffset(good, 3);
    // Must come before the loop that writes: it also catches PageOffset returning the size because
    // the page was not found.
    ASSERT_LT(mid + 140, good.size());
    for (std::size_t i = mid + 100; i < mid + 140; ++i)
        damaged[i] ^= 0x5A;
    // Copies the half-open range from..to, so two cuts that share an offset join without a gap or
    // a repeated byte.
    const auto cut = [](const Bytes& b, std::size_t from, std::size_t to) {
        return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
    };
    const Bytes tail = Fixture("snd_tail.ogg");
    // Pages 0 to 2 followed by page 4 onward: each remaining page is intact, and only the sequence
    // has a hole.
    const Bytes pageMissing = cut(good, 0, PageOffset(good, 3)) + cut(good, PageOffset(good, 4), good.size());
    // One page of the other stream is put between pages 2 and 3 of this one, whose own pages
    // remain complete and in order.
    const Bytes interleaved = cut(good, 0, PageOffset(good, 3)) + cut(tail, PageOffset(tail, 2), PageOffset(tail, 3))
        + cut(good, PageOffset(good, 3), good.size());
    const Bytes trailingJunk = good + Bytes(300, 0x55);
    Bytes notOgg(good.begin(), good.end());
    // Overwrites the four signature bytes of the first page and leaves the rest a real track.
    std::memcpy(notOgg.data(), "RIFF", 4);

    // The reason is a substring looked for in the load error, not the full message.
    struct Case {
        std::string name;
        Bytes bytes;
        std::string reason;
    };
    const std::vector<Case> cases = {
        { "garbage", garbage, "not an Ogg Vorbis file" },
        { "no Ogg signature", notOgg, "not an Ogg Vorbis file" },
        { "empty", {}, "empty" },
        { "headers only", Bytes(good.begin(), good.begin() + PageOffset(good, 2)), "truncated" },
        { "cut at a page", Bytes(good.begin(), good.begin() + PageOffset(good, 5)), "truncated" },
        { "cut inside a page", Bytes(good.begin(), good.begin() + PageOffset(good, 5) + 700), "truncated" },
        { "one byte short", Bytes(good.begin(), good.end() - 1), "truncated" },
        { "a damaged page", damaged, "damaged data at byte " + std::to_string(mid) },
        { "a page missing", pageMissing, "a page is missing" },
        { "a page of another stream inside", interleaved, "two streams interleaved" },
        { "junk after the end", trailingJunk, "damaged data at byte " + std::to_string(good.size()) },
        { "chained mono and stereo", good + Fixture("snd_stereo.ogg"), "differing channels" },
    };
    // Both the single decoder and a split decode must refuse each case with the same reason.
    for (int decoders : { 1, 4 }) {
        DecoderCount count(decoders);
        for (const Case& c : cases) {
            // Cleared first so that the message left by the previous case cannot satisfy the
            // checks below.
            SetLoadError("");
            EXPECT_EQ(LoadSound(c.bytes.data(), c.bytes.size(), "snd_" + c.name), nullptr) << c.name;
            // rfind with position 0 can match only at the start, so this tests that the message
            // begins with the sound's name.
            EXPECT_EQ(LoadError().rfind("snd_" + c.name + ": ", 0), 0u) << LoadError();
            EXPECT_NE(LoadError().find(c.reason), std::string::npos) << c.name << ": " << LoadError();
        }
    }
    EXPECT_EQ(LoadSound("incbin::snd_nowhere.ogg"), nullptr);
    EXPECT_NE(LoadError().find("no file registered"), std::string::npos) << LoadError();
}

// Every cut of a track, at many lengths, gives a sound or nothing, never a crash.
TEST(LoadSound, AnyCutOfATrackIsHandled)
{
    const Bytes good = Fixture("snd_stereo.ogg");
    // Starts at length 0, so the empty input is covered too. Longer cuts end at varied places
    // inside pages as well as near their edges.
    for (std::size_t len = 0; len < good.size(); len += 97) {
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len));
        // Either outcome is accepted, but it must be consistent: a sound holds exactly frames *
        // channels samples, and a refusal leaves a message.
        if (auto s = LoadSound(cut.data(), cut.size(), "snd_cut"))
            EXPECT_EQ(s->samples.size(), static_cast<std::size_t>(s->frames * s->channels));
        else
            EXPECT_FALSE(LoadError().empty());
    }
}

// --- The mixer -------------------------------------------------------------

Ref<TSound> MakeSound(std::vector<std::int16_t> samples, int channels, bool loop = false)
{
    // Builds a sound without the decoder, at the mixer's own rate, so tests can predict the output
    // sample by sample. Samples are interleaved, and the count should be a multiple of channels,
    // as the division drops a partial frame.
    auto s = std::make_shared<TSound>();
    s->frames = static_cast<std::int64_t>(samples.size()) / channels;
    s->samples.assign(samples.begin(), samples.end());
    s->channels = channels;
    s->rate = MIXER_RATE;
    s->loop = loop;
    return s;
}

Ref<TSound> Constant(std::int16_t value, std::size_t frames, int channels = 1)
{
    return MakeSound(std::vector<std::int16_t>(frames * channels, value), channels);
}

std::vector<std::int16_t> Mix(int frames)
{
    // Filled with a value other than zero, so output that MixAudio fails to write shows up even
    // where silence is expected.
    std::vector<std::int16_t> out(2 * static_cast<std::size_t>(frames), 12345);
    MixAudio(out.data(), frames);
    return out;
}

// The voices are shared by the whole process, so they are stopped on both sides of each test; a
// sound left playing would add itself to the next test's output.
class Mixer : public ::testing::Test
{
protected:
    void SetUp() override { StopAllVoices(); }
    void TearDown() override { StopAllVoices(); }
};

TEST_F(Mixer, SilenceWithNothingPlaying)
{
    const auto out = Mix(300);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](auto v) { return v == 0; }));
}

TEST_F(Mixer, SumsVoicesAndSaturatesAtBothEnds)
{
    struct Case {
        std::int16_t a, b;
        int expected;
    };
    // The sum is clamped, not wrapped: 20000 + 20000 is 40000 and comes out as 32767. The last
    // pair has two extreme inputs whose sum, -1, is in range and must stay exact.
    const std::vector<Case> cases = {
        { 1000, 2000, 3000 },
        { -1000, 250, -750 },
        { 20000, 20000, 32767 },
        { 32767, 1, 32767 },
        { -20000, -20000, -32768 },
        { -32768, -1, -32768 },
        { 32767, -32768, -1 },
    };
    for (const Case& c : cases) {
        // The previous pair has 1000 frames and only 500 were mixed, so without this it would
        // still sound under the new pair.
        StopAllVoices();
        ASSERT_GE(StartVoice(Constant(c.a, 1000)), 0);
        ASSERT_GE(StartVoice(Constant(c.b, 1000)), 0);
        const auto out = Mix(500);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], c.expected) << c.a << " + " << c.b << " at " << i;
    }
}

TEST_F(Mixer, MonoOnBothSidesAtFullLevelStereoLeftAndRight)
{
    std::vector<std::int16_t> ramp(700);
    // Runs from -32000 to 699 * 90 - 32000 = 30910, nearly the full range without leaving it, so a
    // change of level would show.
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<std::int16_t>(i * 90 - 32000);
    ASSERT_GE(StartVoice(MakeSound(ramp, 1)), 0);
    const auto mono = Mix(700);
    for (std::size_t f = 0; f < 700; ++f) {
        ASSERT_EQ(mono[2 * f], ramp[f]) << f;
        ASSERT_EQ(mono[2 * f + 1], ramp[f]) << f;
    }
    StopAllVoices();
    // Three stereo frames mixed into four: the pairs keep their sides and the last frame is
    // silence.
    ASSERT_GE(StartVoice(MakeSound({ 100, -200, 300, -400, 500, -600 }, 2)), 0);
    EXPECT_EQ(Mix(4), (std::vector<std::int16_t> { 100, -200, 300, -400, 500, -600, 0, 0 }));
}

TEST_F(Mixer, ASoundThatEndsStopsItsVoiceAndSilenceFollows)
{
    std::vector<std::int16_t> samples(300);
    // Values 1 to 300, none of them zero, so a sample of the sound cannot be mistaken for the
    // silence after it.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i + 1);
    const int voice = StartVoice(MakeSound(samples, 1));
    ASSERT_GE(voice, 0);
    EXPECT_TRUE(VoicePlaying(voice));
    // In pieces that do not divide the sound's length.
    std::vector<std::int16_t> out;
    // Seven pieces of 70 make 490 frames. The fifth covers frames 280 to 349, so the sound ends
    // inside it, at 300, and the rest of that piece must be silent.
    for (int i = 0; i < 7; ++i) {
        const auto piece = Mix(70);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    for (std::size_t f = 0; f < 490; ++f) {
        ASSERT_EQ(out[2 * f], f < 300 ? samples[f] : 0) << f;
        ASSERT_EQ(out[2 * f + 1], out[2 * f]) << f;
    }
    EXPECT_FALSE(VoicePlaying(voice));
}

TEST_F(Mixer, AVoiceEndsOnItsLastFrame)
{
    const int voice = StartVoice(Constant(7, 256));
    Mix(255);
    EXPECT_TRUE(VoicePlaying(voice));
    // The voice is free as soon as its last frame is mixed; it does not take another call to
    // notice the end.
    EXPECT_EQ(Mix(1), (std::vector<std::int16_t> { 7, 7 }));
    EXPECT_FALSE(VoicePlaying(voice));
}

TEST_F(Mixer, ALoopingSoundWrapsToItsStart)
{
    auto s = MakeSound({ 1, 2, 3, 4, 5 }, 1, true);
    const int voice = StartVoice(s);
    // Twelve frames of a five-frame loop wrap twice within a single call.
    const auto out = Mix(12);
    const std::vector<std::int16_t> left = { 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2 };
    for (std::size_t f = 0; f < left.size(); ++f)
        EXPECT_EQ(out[2 * f], left[f]) << f;
    EXPECT_TRUE(VoicePlaying(voice));
}

TEST_F(Mixer, VoicesRunOutAndNothingStartsNothing)
{
    std::vector<int> started;
    // Takes all 32 voices; the next start must then return -1 rather than replace a playing sound.
    for (int i = 0; i < 32; ++i)
        started.push_back(StartVoice(Constant(1, 10)));
    EXPECT_TRUE(std::none_of(started.begin(), started.end(), [](int v) { return v < 0; }));
    EXPECT_EQ(StartVoice(Constant(1, 10)), -1);
    Mix(10); // every sound ends: the voices come free
    EXPECT_GE(StartVoice(Constant(1, 10)), 0);
    EXPECT_EQ(StartVoice(nullptr), -1);
    EXPECT_EQ(StartVoice(std::make_shared<TSound>()), -1);
    // -1 is what a failed StartVoice returns, so asking about it must simply answer false.
    EXPECT_FALSE(VoicePlaying(-1));
    EXPECT_FALSE(VoicePlaying(32));
}

TEST_F(Mixer, KeepsThePlayingSoundAliveUntilStopped)
{
    std::weak_ptr<TSound> watch;
    {
        // The inner scope drops the test's own reference, leaving the voice as the one thing that
        // keeps the sound alive.
        auto s = Constant(99, 100000);
        watch = s;
        ASSERT_GE(StartVoice(s), 0);
    }
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(Mix(3), (std::vector<std::int16_t>(6, 99)));
    StopAllVoices();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(Mix(3), (std::vector<std::int16_t>(6, 0)));
}

TEST_F(Mixer, MixingAllocatesNothing)
{
    // Mono and stereo alternate. At 50000 frames none of them ends during the 20670 frames mixed
    // below, so this measures steady mixing.
    for (int i = 0; i < 5; ++i)
        StartVoice(Constant(static_cast<std::int16_t>(i * 100), 50000, 1 + i % 2));
    // Allocated before the counter is read, and large enough for the longest call, 1043 frames.
    std::vector<std::int16_t> out(2 * 4096);
    const long before = allocations.load();
    for (int i = 0; i < 20; ++i)
        MixAudio(out.data(), 1024 + i);
    EXPECT_EQ(allocations.load(), before);
}

TEST_F(Mixer, PlaysADecodedTrack)
{
    const Bytes bytes = Fixture("snd_mono.ogg");
    auto s = LoadSound(bytes.data(), bytes.size(), "snd_mono.ogg");
    ASSERT_TRUE(s) << LoadError();
    ASSERT_GE(StartVoice(s), 0);
    const auto out = Mix(5000);
    for (std::size_t f = 0; f < 5000; ++f) {
        ASSERT_EQ(out[2 * f], s->samples[f]) << f;
        ASSERT_EQ(out[2 * f + 1], s->samples[f]) << f;
    }
}

// The audio thread mixes while the main thread starts sounds, drops them and
// stops everything; run under the sanitizers this shows no sound is freed
// while it is mixed.
TEST_F(Mixer, StartsAndStopsWhileAnotherThreadMixes)
{
    std::atomic<bool> done { false };
    std::thread audio([&] {
        std::int16_t out[2 * 512];
        while (!done.load())
            MixAudio(out, 512);
    });
    for (int round = 0; round < 300; ++round) {
        // Results are ignored because the voices may all be taken. Lengths run from 100 to 359
        // frames, so a sound can end within one 512-frame mix while this thread is starting
        // others.
        for (int i = 0; i < 8; ++i)
            StartVoice(Constant(static_cast<std::int16_t>(i), 100 + 37 * i, 1 + i % 2));
        // Two rounds in three leave the sounds alone, so voices are freed both by ending and by
        // being stopped.
        if (round % 3 == 0)
            StopAllVoices();
    }
    // Has to precede the join, which would otherwise wait for a loop that never ends.
    done.store(true);
    audio.join();
    StopAllVoices();
    EXPECT_EQ(Mix(10), (std::vector<std::int16_t>(20, 0)));
}

} // namespace
