// Synthesizes the intro's tune "Quillmaro" and writes it as mono Ogg Vorbis.
//
//   mediagen-music OUTPUT.ogg
//
// Everything is computed from fixed tables and a fixed noise seed, so two runs
// give the same samples (and, with the same libvorbis, the same file).
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{

constexpr int kRate = 44100;
constexpr double kBpm = 128.0;
// Comes to 5167.96875, which is not whole. Positions are therefore computed from the bar and step
// numbers and cut to a sample only when written, so the rhythm does not drift.
constexpr double kStep = kRate * 60.0 / kBpm / 4.0; // samples per sixteenth note
// A bar lasts 1.875 seconds, so the tune is 195 seconds long before the tail.
constexpr int kBars = 104;
constexpr double kTailSeconds = 4.0; // lets the last chord and the reverb ring out
constexpr double kPi = 3.14159265358979323846;
constexpr float kQuality = 0.5f; // vorbis VBR quality: about 85 kbit/s, 2.1 MB, for this mono mix

using Bus = std::vector<float>;

// Note 69 is 440 Hz and 12 notes make an octave, so 57 gives 220 Hz. Fractions are allowed;
// PadNote uses them for detuning.
double MidiHz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}
double BarSample(double bar)
{
    return bar * 16.0 * kStep;
}
// Step 0 is the first sixteenth of the bar: bar 25, step 8 is (400 + 8) * 5167.96875 = 2108531.25.
double StepSample(int bar, double step)
{
    return (bar * 16.0 + step) * kStep;
}

// One generator for every random value, so the tune never depends on the run.
struct Rng {
    // A xorshift generator maps zero to zero for ever, so the seed must not be 0.
    uint32_t state = 0x2606u;
    uint32_t NextU()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    double Next() { return NextU() / 4294967296.0; } // [0, 1)
    double Bipolar() { return Next() * 2.0 - 1.0; } // [-1, 1)
};
// The voices share this one sequence, so adding, removing or reordering a voice that draws from it
// changes the noise and the starting phases of those rendered later.
Rng rng;

// Band-limited edges keep the high notes of the saws and squares from aliasing.
double PolyBlep(double t, double dt)
{
    // t is the phase in 0..1 and dt the phase step per sample. Only the sample on either side of
    // the wrap is corrected; the rest of the cycle returns 0.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}
// Without the correction the wave would jump from 1 to -1 at the wrap; with it, both sides meet at
// 0.
double Saw(double phase, double dt)
{
    return 2.0 * phase - 1.0 - PolyBlep(phase, dt);
}
// The second correction is for the falling edge: shifted passes through zero exactly where phase
// equals width. With width 0.3, phase 0.3 becomes 1.0 and wraps to 0.
double Pulse(double phase, double dt, double width)
{
    double shifted = phase + (1.0 - width);
    shifted -= std::floor(shifted);
    return (phase < width ? 1.0 : -1.0) + PolyBlep(phase, dt) - PolyBlep(shifted, dt);
}
void Advance(double& phase, double dt)
{
    phase += dt;
    phase -= std::floor(phase);
}

// Trapezoidal state-variable filter; stable under fast cutoff sweeps.
struct Svf {
    // ic1 and ic2 are the filter's memory; a1 to a3 and k come from Set. Until Set has run the
    // gains are 0, so it must come before the first Run.
    double ic1 = 0.0, ic2 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, k = 1.0;
    double low = 0.0, band = 0.0, high = 0.0;
    // Changes only the coefficients and leaves the memory alone, so a voice can move the cutoff in
    // the middle of a note. The clamp keeps the tangent away from half the sample rate, where it
    // grows without bound; q must not be 0.
    void Set(double hz, double q)
    {
        hz = std::clamp(hz, 20.0, 0.45 * kRate);
        double g = std::tan(kPi * hz / kRate);
        k = 1.0 / q;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    // Feeds one sample; low, band and high then hold the three outputs until the next call. ic1
    // and ic2 are updated last because v1 and v2 need their old values.
    void Run(double v0)
    {
        double v3 = v0 - ic2;
        double v1 = a1 * ic1 + a2 * v3;
        double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        low = v2;
        band = v1;
        high = v0 - k * v1 - v2;
    }
};

// Mixes into what the bus already holds, so voices may overlap. Samples beyond either end are
// dropped, so voices need not shorten their tails at the end of the tune.
void Add(Bus& bus, long at, long i, double value)
{
    long n = at + i;
    if (n >= 0 && n < static_cast<long>(bus.size()))
        bus[n] += static_cast<float>(value);
}

// Linear ramp over the first samples of a voice, so no voice starts with a click.
double Ramp(double t, double seconds)
{
    return t < seconds ? t / seconds : 1.0;
}

// ---- drums ----

void Kick(Bus& bus, double at, double vel)
{
    // The frequency falls from 496 Hz at the first sample towards 46 Hz, most of it within a few
    // milliseconds, and that drop makes the punch.
    const long len = static_cast<long>(0.42 * kRate);
    double phase = 0.0;
    Svf click;
    click.Set(3000.0, 0.7);
    for (long i = 0; i < len; ++i) {
        double t = static_cast<double>(i) / kRate;
        double hz = 46.0 + 150.0 * std::exp(-t / 0.028) + 300.0 * std::exp(-t / 0.003);
        // The phase is summed step by step because the frequency changes; sin(2 * pi * hz * t)
        // with a moving hz would give wrong pitches.
        phase += hz / kRate;
        double body = std::sin(2.0 * kPi * phase) * std::exp(-t / 0.3) * Ramp(t, 0.0015);
        // Saturates the body for a thicker sound. Dividing by tanh(2) keeps a full-scale peak at
        // 1.
        body = std::tanh(2.0 * body) / std::tanh(2.0);
        click.Run(rng.Bipolar());
        double tick = click.band * std::exp(-t / 0.004) * 0.6;
        // After 0.42 seconds the body has decayed only to about 0.25, so the last 30 ms fade to
        // zero to avoid a click at the cut.
        double fade = std::min(1.0, static_cast<double>(len - i) / (0.03 * kRate));
        Add(bus, static_cast<long>(at), i, vel * (body + tick) * fade);
    }
}

// A snare body under a three-burst hand clap: the backbeat of the tune.
void Snare(Bus& bus, double at, double vel, double decay)
{
    // The length follows the decay: 0.11 gives 0.48 seconds, by which time the clap's tail is
    // below 2%.
    const long len = static_cast<long>((0.15 + 3.0 * decay) * kRate);
    double phase = 0.0;
    Svf clap, hiss;
    clap.Set(1300.0, 1.4);
    hiss.Set(4500.0, 0.6);
    for (long i = 0; i < len; ++i) {
        double t = static_cast<double>(i) / kRate;
        double hz = 175.0 + 60.0 * std::exp(-t / 0.02);
        phase += hz / kRate;
        double tone = std::sin(2.0 * kPi * phase) * std::exp(-t / 0.045) * 0.55;
        double noise = rng.Bipolar();
        clap.Run(noise);
        hiss.Run(noise);
        double bursts = 0.0;
        // Three claps 11 ms apart, each dying away within a few milliseconds. The max keeps the
        // envelope at or below 1 where they overlap.
        for (double b : { 0.0, 0.011, 0.022 }) {
            if (t >= b)
                bursts = std::max(bursts, std::exp(-(t - b) / 0.007));
        }
        // The long tail starts together with the third burst, so the claps before it stay
        // separate.
        double tail = t >= 0.022 ? std::exp(-(t - 0.022) / decay) : 0.0;
        double clapOut = clap.band * 1.8 * std::max(bursts, tail);
        double hissOut = hiss.high * 0.5 * std::exp(-t / (decay * 0.9));
        Add(bus, static_cast<long>(at), i, vel * (tone + clapOut + hissOut) * Ramp(t, 0.001));
    }
}

// Six detuned squares through a band pass: the metallic ring of analogue hats.
void Metal(Bus& bus, double at, double vel, double decay, double seconds, double tone)
{
    // Frequencies in Hz before the factor 1.6 in the loop. They are not multiples of one another,
    // so no clear pitch emerges.
    static constexpr std::array<double, 6> kRatios = { 205.3, 304.4, 369.6, 522.7, 540.0, 800.0 };
    const long len = static_cast<long>(seconds * kRate);
    std::array<double, 6> phases {};
    // Random starting phases make each hit slightly different.
    for (double& p : phases)
        p = rng.Next();
    Svf band, high;
    band.Set(8500.0 * tone, 1.2);
    high.Set(6500.0 * tone, 0.7);
    for (long i = 0; i < len; ++i) {
        double t = static_cast<double>(i) / kRate;
        double metal = 0.0;
        for (size_t k = 0; k < phases.size(); ++k) {
            Advance(phases[k], kRatios[k] * 1.6 / kRate);
            metal += phases[k] < 0.5 ? 1.0 : -1.0;
        }
        band.Run(metal * 0.15 + rng.Bipolar() * 0.6);
        high.Run(band.band);
        double env = std::exp(-t / decay) * Ramp(t, 0.0008);
        // Fades the last 10 ms, so a hit cut off before it has died away, such as an open hat,
        // still ends at zero.
        double fade = std::min(1.0, static_cast<double>(len - i) / (0.01 * kRate));
        Add(bus, static_cast<long>(at), i, vel * high.high * env * fade);
    }
}
void ClosedHat(Bus& bus, double at, double vel)
{
    Metal(bus, at, vel, 0.022, 0.12, 1.0);
}
void OpenHat(Bus& bus, double at, double vel)
{
    Metal(bus, at, vel, 0.16, 0.5, 0.95);
}
// The same voice as the hats, filtered lower and left to ring for 3.2 seconds.
void Crash(Bus& bus, double at, double vel)
{
    Metal(bus, at, vel * 0.9, 0.9, 3.2, 0.7);
}

// The pitch starts at 1.7 times hz and drops to it: a 196 Hz tom begins at about 333 Hz.
void Tom(Bus& bus, double at, double vel, double hz)
{
    const long len = static_cast<long>(0.5 * kRate);
    double phase = 0.0;
    for (long i = 0; i < len; ++i) {
        double t = static_cast<double>(i) / kRate;
        phase += hz * (1.0 + 0.7 * std::exp(-t / 0.05)) / kRate;
        double v = std::sin(2.0 * kPi * phase) * std::exp(-t / 0.18) * Ramp(t, 0.001);
        double fade = std::min(1.0, static_cast<double>(len - i) / (0.02 * kRate));
        Add(bus, static_cast<long>(at), i, vel * v * fade);
    }
}

// Noise swept upwards through a band pass: the build before a drop.
void Riser(Bus& bus, double at, double seconds, double vel)
{
    const long len = static_cast<long>(seconds * kRate);
    Svf band;
    for (long i = 0; i < len; ++i) {
        double x = static_cast<double>(i) / len;
        // The centre climbs from 300 to 9000 Hz by equal ratios, so the rise sounds even; halfway
        // it is at about 1640 Hz. Setting the filter every 16 samples saves most of the tan and
        // pow calls.
        if (i % 16 == 0)
            band.Set(300.0 * std::pow(30.0, x), 2.5);
        band.Run(rng.Bipolar());
        Add(bus, static_cast<long>(at), i, vel * band.band * x * x * 1.5);
    }
}

// ---- pitched voices ----

void BassNote(Bus& bus, double at, double len, double note, double vel, double bright)
{
    // len is in samples. Another 30 ms are rendered after it for the release, whose time constant
    // is 8 ms.
    const double hz = MidiHz(note);
    const long total = static_cast<long>(len + 0.03 * kRate);
    double phase = 0.0, sub = 0.0;
    Svf lp;
    for (long i = 0; i < total; ++i) {
        double t = static_cast<double>(i) / kRate;
        // bright sets how far the filter opens: at 0.5 it starts at 870 Hz and closes towards 220
        // Hz.
        if (i % 8 == 0)
            lp.Set(110.0 + bright * (1300.0 * std::exp(-t / 0.07) + 220.0), 1.8);
        double dt = hz / kRate;
        lp.Run(Saw(phase, dt));
        Advance(phase, dt);
        Advance(sub, dt);
        double env = Ramp(t, 0.002);
        if (i > len)
            env *= std::exp(-(i - len) / (0.008 * kRate));
        // The sine runs at the same pitch as the saw, so the fundamental stays strong however dark
        // the filter gets.
        double v = lp.low * 0.7 + std::sin(2.0 * kPi * sub) * 0.55;
        Add(bus, static_cast<long>(at), i, vel * v * env);
    }
}

// Seven detuned saws per note: a wide, slowly breathing string pad.
void PadNote(Bus& bus, double at, double len, double note, double vel, double cutFrom, double cutTo)
{
    static constexpr std::array<double, 7> kCents = { -15.0, -8.0, -3.0, 0.0, 4.0, 9.0, 14.0 };
    const double release = 0.45 * kRate; // short enough that one chord has gone when the next is full
    // After four release times the level is below 2%, low enough to stop.
    const long total = static_cast<long>(len + 4.0 * release);
    std::array<double, 7> phases {};
    std::array<double, 7> steps {};
    for (size_t k = 0; k < kCents.size(); ++k) {
        phases[k] = rng.Next();
        // Cents are hundredths of a semitone, so the detuning goes straight into the fractional
        // note number.
        steps[k] = MidiHz(note + kCents[k] / 100.0) / kRate;
    }
    Svf lp;
    double level = 0.0;
    for (long i = 0; i < total; ++i) {
        double t = static_cast<double>(i) / kRate;
        if (i % 16 == 0) {
            // Runs from 0 to 1 over the held part and then stays at 1, so the release keeps the
            // final cutoff.
            double x = std::min(1.0, i / len);
            // Uses the position in the tune, not in the note, so all notes of a chord, and one
            // chord after another, follow the same slow wave of about 4.3 seconds.
            double lfo = 1.0 + 0.2 * std::sin(2.0 * kPi * 0.23 * (at + i) / kRate);
            lp.Set((cutFrom + (cutTo - cutFrom) * x) * lfo, 0.9);
        }
        double sum = 0.0;
        for (size_t k = 0; k < phases.size(); ++k) {
            sum += Saw(phases[k], steps[k]);
            Advance(phases[k], steps[k]);
        }
        lp.Run(sum / 3.0);
        // The release multiplies whatever level was reached instead of starting from 1, so a note
        // let go during its attack does not jump.
        if (i <= len)
            level = std::min(1.0, t / 0.35);
        else
            level *= std::exp(-1.0 / release);
        Add(bus, static_cast<long>(at), i, vel * lp.low * level);
    }
}

void Pluck(Bus& bus, double at, double note, double vel, double bright)
{
    const double hz = MidiHz(note);
    const long len = static_cast<long>(0.4 * kRate);
    double a = rng.Next(), b = rng.Next();
    Svf lp;
    for (long i = 0; i < len; ++i) {
        double t = static_cast<double>(i) / kRate;
        if (i % 8 == 0)
            lp.Set(300.0 + bright * 4200.0 * std::exp(-t / 0.06), 1.5);
        // The pulse runs 0.4% sharp, about 7 cents, which makes the two oscillators beat slowly.
        double dt = hz / kRate, dt2 = hz * 1.004 / kRate;
        lp.Run(0.5 * Saw(a, dt) + 0.5 * Pulse(b, dt2, 0.3));
        Advance(a, dt);
        Advance(b, dt2);
        double env = std::exp(-t / 0.11) * Ramp(t, 0.002);
        double fade = std::min(1.0, static_cast<double>(len - i) / (0.02 * kRate));
        Add(bus, static_cast<long>(at), i, vel * lp.low * env * fade);
    }
}

// soft: the slower, darker lead of the break.
void LeadNote(Bus& bus, double at, double len, double note, double vel, bool soft)
{
    const double hz = MidiHz(note);
    const double release = (soft ? 0.35 : 0.12) * kRate;
    // Five release times bring the level below 1% before the voice stops.
    const long total = static_cast<long>(len + 5.0 * release);
    double p1 = rng.Next(), p2 = rng.Next(), p3 = rng.Next();
    Svf lp;
    double level = 0.0;
    const double attack = soft ? 0.12 : 0.006;
    for (long i = 0; i < total; ++i) {
        double t = static_cast<double>(i) / kRate;
        // Vibrato starts after 0.18 seconds and reaches its full 0.16 semitone at 0.48, so short
        // notes stay straight and only held ones waver.
        double vibDepth = 0.16 * std::clamp((t - 0.18) / 0.3, 0.0, 1.0);
        double bend = std::pow(2.0, vibDepth * std::sin(2.0 * kPi * 5.6 * t) / 12.0);
        if (i % 8 == 0) {
            double cut = soft ? 1400.0 + 900.0 * std::exp(-t / 0.5) : 2400.0 + 4200.0 * std::exp(-t / 0.18);
            lp.Set(cut, 1.1);
        }
        // Two saws about 6 cents above and below the note, and a square one octave under it. All
        // share the bend, so the vibrato moves them together.
        double d1 = hz * bend * 1.0035 / kRate, d2 = hz * bend * 0.9965 / kRate, d3 = hz * bend * 0.5 / kRate;
        lp.Run(0.45 * Saw(p1, d1) + 0.45 * Saw(p2, d2) + 0.35 * Pulse(p3, d3, 0.5));
        Advance(p1, d1);
        Advance(p2, d2);
        Advance(p3, d3);
        if (i <= len) {
            double sustain = 0.72 + 0.28 * std::exp(-t / 0.25);
            level = std::min(1.0, t / attack) * sustain;
        } else {
            level *= std::exp(-1.0 / release);
        }
        Add(bus, static_cast<long>(at), i, vel * lp.low * level);
    }
}

// ---- effects ----

Bus Delay(const Bus& in, long delay, double feedback, double dampHz)
{
    // Returns only the echoes, not the input, so the caller sets the balance. delay must be at
    // least 1 and feedback below 1, or the repeats would not die away.
    Bus out(in.size(), 0.0f);
    std::vector<double> line(delay, 0.0);
    Svf damp;
    damp.Set(dampHz, 0.7);
    long pos = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        // Read before it is overwritten: the slot holds what was stored exactly delay samples ago.
        double echoed = line[pos];
        damp.Run(echoed);
        // The filter sits in the loop, so each repeat is darker than the one before as well as
        // quieter.
        line[pos] = in[i] + damp.low * feedback;
        out[i] = static_cast<float>(echoed);
        pos = (pos + 1) % delay;
    }
    return out;
}

// Schroeder-Moorer reverb: eight damped combs in parallel, four allpasses in series.
Bus Reverb(const Bus& in)
{
    // Lengths in samples, all different, so the echoes of the combs do not pile up at the same
    // moments.
    static constexpr std::array<int, 8> kCombs = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    static constexpr std::array<int, 4> kAllpasses = { 556, 441, 341, 225 };
    constexpr double feedback = 0.85, damp = 0.25;
    Bus out(in.size(), 0.0f);
    for (int length : kCombs) {
        std::vector<double> line(length, 0.0);
        double store = 0.0;
        int pos = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            double y = line[pos];
            // A one-pole low pass inside the loop, so high frequencies fade faster. Low ones lose
            // 15% per pass and take about 43 passes to drop by 60 dB, roughly 1.1 seconds in the
            // shortest comb and 1.6 in the longest.
            store = y * (1.0 - damp) + store * damp;
            line[pos] = in[i] * 0.015 + store * feedback;
            out[i] += static_cast<float>(y);
            pos = (pos + 1) % length;
        }
    }
    // Each allpass rewrites out in place and so works on the result of the one before, multiplying
    // the echoes into a dense tail.
    for (int length : kAllpasses) {
        std::vector<double> line(length, 0.0);
        int pos = 0;
        for (float& sample : out) {
            double buffered = line[pos];
            double x = sample;
            line[pos] = x + buffered * 0.5;
            sample = static_cast<float>(buffered - x);
            pos = (pos + 1) % length;
        }
    }
    return out;
}

// ---- the arrangement ----

using Chord = std::array<int, 4>; // pad voicing; the bass plays the first note's pitch class

constexpr Chord kAm = { 57, 60, 64, 67 }, kF = { 53, 57, 60, 64 }, kC = { 55, 60, 64, 67 }, kG = { 55, 59, 62, 67 },
                kEm = { 52, 55, 59, 64 };
// Kept apart from the chords because a voicing may be inverted: kC starts on 55, a G, while its
// bass root is 36, a C.
constexpr int kRootAm = 33, kRootF = 29, kRootC = 36, kRootG = 31, kRootEm = 28;

struct Harmony {
    Chord chord;
    int root;
};
constexpr std::array<Harmony, 4> kVerse = { { { kAm, kRootAm }, { kF, kRootF }, { kC, kRootC }, { kG, kRootG } } };
constexpr std::array<Harmony, 4> kDrop = { { { kF, kRootF }, { kG, kRootG }, { kEm, kRootEm }, { kAm, kRootAm } } };
constexpr std::array<Harmony, 4> kBreak = { { { kF, kRootF }, { kG, kRootG }, { kAm, kRootAm }, { kAm, kRootAm } } };
constexpr std::array<Harmony, 4> kCoda = { { { kF, kRootF }, { kG, kRootG }, { kAm, kRootAm }, { kAm, kRootAm } } };

// Each loop is four bars long and indexed by bar % 4. The ranges begin on multiples of four, so
// every change starts on a loop's first chord. Bars 88 to 99 use the verse again, although the
// finale runs on to 96: the theme returns at 88 and needs its own chords.
Harmony HarmonyAt(int bar)
{
    if (bar >= 40 && bar < 48)
        return kBreak[bar % 4];
    if ((bar >= 48 && bar < 64) || (bar >= 80 && bar < 88))
        return kDrop[bar % 4];
    if (bar >= 100)
        return kCoda[bar % 4];
    return kVerse[bar % 4];
}

struct Note {
    int bar; // within the phrase
    int step; // sixteenth within the bar
    int len; // sixteenths
    // MIDI note number; PlayPhrase adds its transposition.
    int pitch;
};

// Eight bars over Am F C G, twice.
const std::vector<Note> kTheme = {
    { 0, 0, 2, 69 },
    { 0, 2, 2, 72 },
    { 0, 4, 4, 76 },
    { 0, 8, 2, 74 },
    { 0, 10, 2, 72 },
    { 0, 12, 4, 74 },
    { 1, 0, 6, 72 },
    { 1, 6, 2, 69 },
    { 1, 8, 4, 77 },
    { 1, 12, 4, 76 },
    { 2, 0, 2, 76 },
    { 2, 2, 2, 79 },
    { 2, 4, 2, 76 },
    { 2, 6, 2, 74 },
    { 2, 8, 4, 72 },
    { 2, 12, 2, 74 },
    { 2, 14, 2, 76 },
    { 3, 0, 8, 74 },
    { 3, 8, 4, 71 },
    { 3, 12, 4, 67 },
    { 4, 0, 2, 69 },
    { 4, 2, 2, 72 },
    { 4, 4, 4, 76 },
    { 4, 8, 2, 79 },
    { 4, 10, 2, 76 },
    { 4, 12, 4, 81 },
    { 5, 0, 6, 81 },
    { 5, 6, 2, 79 },
    { 5, 8, 4, 77 },
    { 5, 12, 4, 76 },
    { 6, 0, 2, 79 },
    { 6, 2, 2, 76 },
    { 6, 4, 4, 72 },
    { 6, 8, 2, 76 },
    { 6, 10, 2, 79 },
    { 6, 12, 4, 84 },
    { 7, 0, 6, 83 },
    { 7, 6, 2, 81 },
    { 7, 8, 4, 79 },
    { 7, 12, 4, 74 },
};

// Eight syncopated bars over F G Em Am, twice.
const std::vector<Note> kHook = {
    { 0, 0, 3, 77 },
    { 0, 3, 3, 76 },
    { 0, 6, 2, 72 },
    { 0, 8, 2, 69 },
    { 0, 10, 4, 72 },
    { 0, 14, 2, 74 },
    { 1, 0, 3, 74 },
    { 1, 3, 3, 71 },
    { 1, 6, 2, 67 },
    { 1, 8, 4, 74 },
    { 1, 12, 2, 76 },
    { 1, 14, 2, 77 },
    { 2, 0, 3, 79 },
    { 2, 3, 3, 76 },
    { 2, 6, 2, 71 },
    { 2, 8, 4, 76 },
    { 2, 12, 4, 79 },
    { 3, 0, 6, 81 },
    { 3, 6, 2, 79 },
    { 3, 8, 2, 76 },
    { 3, 10, 2, 72 },
    { 3, 12, 4, 76 },
    { 4, 0, 3, 77 },
    { 4, 3, 3, 76 },
    { 4, 6, 2, 72 },
    { 4, 8, 2, 69 },
    { 4, 10, 4, 72 },
    { 4, 14, 2, 77 },
    { 5, 0, 3, 79 },
    { 5, 3, 3, 77 },
    { 5, 6, 2, 74 },
    { 5, 8, 4, 79 },
    { 5, 12, 2, 83 },
    { 5, 14, 2, 86 },
    { 6, 0, 6, 83 },
    { 6, 6, 2, 79 },
    { 6, 8, 4, 76 },
    { 6, 12, 4, 71 },
    { 7, 0, 8, 81 },
    { 7, 8, 4, 76 },
    { 7, 12, 4, 69 },
};

// Long notes for the break over F G Am Am.
const std::vector<Note> kBreakTune = {
    { 0, 0, 8, 72 },
    { 0, 8, 8, 77 },
    { 1, 0, 12, 74 },
    { 1, 12, 4, 71 },
    { 2, 0, 16, 76 },
    { 3, 0, 8, 72 },
    { 3, 8, 8, 69 },
    { 4, 0, 8, 77 },
    { 4, 8, 8, 81 },
    { 5, 0, 8, 79 },
    { 5, 8, 8, 74 },
    { 6, 0, 16, 76 },
    { 7, 0, 16, 76 },
};

// One bus per group of instruments, all n samples long, so Mix can give each its own level, effect
// sends and ducking.
struct Buses {
    Bus kick, snare, hats, bass, pad, arp, lead, fx;
    explicit Buses(size_t n)
        : kick(n)
        , snare(n)
        , hats(n)
        , bass(n)
        , pad(n)
        , arp(n)
        , lead(n)
        , fx(n)
    {
    }
};

// Places a phrase so that its bar 0 falls on firstBar. Notes on a beat get the full level, the
// others 88%.
void PlayPhrase(Bus& bus, const std::vector<Note>& phrase, int firstBar, int transpose, double vel, bool soft)
{
    for (const Note& n : phrase) {
        double accent = n.step % 4 == 0 ? 1.0 : 0.88;
        // Holding a note for 92% of its length leaves a small gap, so repeated pitches are heard
        // as separate notes.
        LeadNote(
            bus, StepSample(firstBar + n.bar, n.step), n.len * kStep * 0.92, n.pitch + transpose, vel * accent, soft);
    }
}

// The end is exclusive, so one section can start on the number where another stops without sharing
// a bar.
struct Section {
    int from, to; // bars [from, to)
};
bool In(int bar, Section s)
{
    return bar >= s.from && bar < s.to;
}

// Together these cover bars 0 to 103 with no gap or overlap. Several tests in Arrange and
// HarmonyAt use plain bar numbers, so moving a section means changing those too.
constexpr Section kIntro = { 0, 8 }, kVerseA = { 8, 24 }, kThemeB = { 24, 40 }, kBreakS = { 40, 48 },
                  kDropC = { 48, 64 }, kThemeB2 = { 64, 80 }, kFinale = { 80, 96 }, kOutro = { 96, 104 };

// Adds every voice to its bus, bar by bar for the backing and then phrase by phrase for the
// melodies. The buses must start silent, as voices only add. kicks receives the positions that
// Ducking later turns into gain dips.
void Arrange(Buses& b, std::vector<double>& kicks)
{
    for (int bar = 0; bar < kBars; ++bar) {
        const Harmony h = HarmonyAt(bar);
        const double barAt = BarSample(bar);
        const double barLen = 16.0 * kStep;

        // Pad: opens up through the intro, darkest in the break, brightest in the drops.
        double cutFrom = 1800.0, cutTo = 1800.0, padVel = 0.8;
        if (In(bar, kIntro)) {
            // Each bar ends at the cutoff where the next begins: bar 0 goes from 300 to 550 Hz,
            // bar 1 from 550 to 800.
            cutFrom = 300.0 + bar * 250.0;
            cutTo = cutFrom + 250.0;
        } else if (In(bar, kBreakS)) {
            cutFrom = cutTo = 1200.0 + (bar - 40) * 180.0;
            padVel = 1.0;
        } else if (In(bar, kDropC) || In(bar, kFinale)) {
            cutFrom = cutTo = 2600.0;
        } else if (In(bar, kOutro)) {
            cutFrom = 2000.0 - (bar - 96) * 150.0;
            cutTo = cutFrom - 150.0;
        }
        // The last chord is held for one and a half bars and so rings on into the tail.
        const bool lastBar = bar == kBars - 1;
        for (int note : h.chord)
            PadNote(b.pad, barAt, lastBar ? barLen * 1.5 : barLen, note, padVel, cutFrom, cutTo);
        // Adds the bass root two octaves up as an extra pad note, which supports the harmony in
        // bars where the bass drops out.
        if (In(bar, kBreakS) || lastBar)
            PadNote(b.pad, barAt, lastBar ? barLen * 1.5 : barLen, h.root + 24, padVel * 0.6, cutFrom, cutTo);

        // Arpeggio: sixteenths over the chord an octave up.
        static constexpr std::array<int, 8> kArp = { 0, 1, 2, 3, 2, 1, 3, 1 };
        // Silent in bars 0 and 1, in the first eight bars of the theme and in the first half of
        // the break; the next test brings it back from bar 32.
        bool arp = bar >= 2 && !In(bar, kThemeB) && !(In(bar, kBreakS) && bar < 44);
        if (In(bar, kThemeB) && bar >= 32)
            arp = true;
        if (arp) {
            double bright = 0.5;
            double vel = 0.55;
            if (In(bar, kIntro)) {
                bright = 0.1 + bar * 0.06;
                vel = 0.3 + bar * 0.04;
            } else if (In(bar, kDropC) || In(bar, kFinale)) {
                bright = 0.85;
            } else if (In(bar, kBreakS)) {
                bright = 0.2 + (bar - 44) * 0.15;
            } else if (In(bar, kOutro)) {
                vel = 0.55 * (1.0 - (bar - 96) / 9.0);
                bright = 0.5 - (bar - 96) * 0.04;
            }
            for (int s = 0; s < 16; ++s) {
                // The second half of each odd bar jumps up another octave. In bar 9, an F bar,
                // step 11 takes chord note 3, which is 64, and plays 64 + 12 + 12 = 88.
                int pitch = h.chord[kArp[s % 8]] + 12 + (s >= 8 && bar % 2 == 1 ? 12 : 0);
                // The random factor varies the level by up to 8%, so the repeated pattern sounds
                // less mechanical.
                double v = vel * (s % 4 == 0 ? 1.0 : 0.75) * (0.92 + 0.08 * rng.Next());
                Pluck(b.arp, StepSample(bar, s), pitch, v, bright);
            }
        }

        // Bass: off-beat eighths in the verses, rolling sixteenths in the drops, long notes in the break.
        if (In(bar, kBreakS)) {
            // The bass stops for bars 46 and 47, leaving them to the snare roll.
            if (bar < 46)
                BassNote(b.bass, barAt, barLen * 0.98, h.root, 0.75, 0.25);
        } else if (In(bar, kDropC) || In(bar, kFinale) || In(bar, kThemeB2)) {
            for (int beat = 0; beat < 4; ++beat) {
                // Starts at 1 because step 0 of each beat belongs to the kick.
                for (int s = 1; s < 4; ++s) {
                    int pitch = h.root + (s == 3 && beat % 2 == 1 ? 12 : 0);
                    // The comparison counts as 1 or 0: the first of the three notes is brighter by
                    // 0.15. In the drop and the finale all three gain another 0.15.
                    double bright = 0.45 + 0.15 * (s == 1) + (In(bar, kThemeB2) ? 0.0 : 0.15);
                    BassNote(b.bass, StepSample(bar, beat * 4 + s), kStep * 0.7, pitch, 0.8, bright);
                }
            }
        } else if (bar >= 8 && bar < 100) {
            // Plays steps 2, 6, 10 and 14, halfway between the kicks, with every second note an
            // octave up.
            for (int beat = 0; beat < 4; ++beat) {
                int pitch = h.root + (beat % 2 == 1 ? 12 : 0);
                BassNote(b.bass, StepSample(bar, beat * 4 + 2), kStep * 1.6, pitch, 0.9, 0.5);
            }
            // Every fourth bar ends on a fifth above the root, leading into the next round of
            // chords.
            if (bar % 4 == 3)
                BassNote(b.bass, StepSample(bar, 15), kStep * 0.8, h.root + 7, 0.7, 0.6);
        }

        // Drums.
        const bool drums = bar >= 8 && bar < 100 && !(In(bar, kBreakS) && bar < 46);
        const bool fourOnFloor = bar >= 8 && bar < 100 && !In(bar, kBreakS);
        if (fourOnFloor) {
            for (int beat = 0; beat < 4; ++beat) {
                double at = StepSample(bar, beat * 4);
                Kick(b.kick, at, beat == 0 ? 1.0 : 0.95);
                // Only the kicks on the beat are recorded. The softer extra one at step 14 below
                // does not duck the other instruments.
                kicks.push_back(at);
            }
            if (bar % 8 == 7 && !In(bar, kVerseA))
                Kick(b.kick, StepSample(bar, 14), 0.6);
        }
        // Soft off-beat hats announce the drums, growing from 0.15 in bar 4 to 0.30 in bar 7.
        if (bar >= 4 && bar < 8) {
            for (int s = 2; s < 16; s += 4)
                ClosedHat(b.hats, StepSample(bar, s), 0.15 + 0.05 * (bar - 4));
        }
        if (drums && !In(bar, kBreakS)) {
            bool busy = bar >= 16;
            for (int s = 0; s < 16; ++s) {
                double at = StepSample(bar, s);
                // Steps 2, 6, 10 and 14 lie between the kicks and carry the main hat; the busy
                // sections fill the remaining steps with quieter ones.
                if (s % 4 == 2) {
                    if (bar >= 24 && bar < 96)
                        OpenHat(b.hats, at, 0.5);
                    else
                        ClosedHat(b.hats, at, 0.75);
                } else if (busy) {
                    ClosedHat(b.hats, at, (s % 2 == 0 ? 0.35 : 0.22) * (0.85 + 0.3 * rng.Next()));
                }
            }
            // Steps 4 and 12 are the second and fourth beats. In bars 8 to 15 the snare plays only
            // in odd bars, so the groove builds up.
            if (bar >= 16 || bar % 2 == 1) {
                Snare(b.snare, StepSample(bar, 4), 0.9, 0.11);
                Snare(b.snare, StepSample(bar, 12), 0.95, 0.11);
            }
            // A fill into every eighth bar of the busy sections.
            if (bar % 8 == 7 && bar >= 24 && bar < 96) {
                if (In(bar, kFinale)) {
                    static constexpr std::array<double, 4> kToms = { 196.0, 165.0, 131.0, 98.0 };
                    // Eight sixteenths over four pitches: the integer division gives each pitch
                    // two hits, falling from 196 to 98 Hz.
                    for (int s = 8; s < 16; ++s)
                        Tom(b.snare, StepSample(bar, s), 0.8, kToms[(s - 8) / 2]);
                } else {
                    for (int s = 13; s < 16; ++s)
                        Snare(b.snare, StepSample(bar, s), 0.45 + 0.15 * (s - 13), 0.08);
                }
            }
        }
        // The snare roll that builds the end of the break.
        if (bar == 46 || bar == 47) {
            // Eighths in bar 46, then sixteenths in bar 47, so the roll doubles its speed.
            int every = bar == 46 ? 2 : 1;
            for (int s = 0; s < 16; s += every) {
                // Position within the two bars: 0 at the first hit and 31/32 at the last, so the
                // level climbs from 0.3 to about 0.88.
                double x = ((bar - 46) * 16 + s) / 32.0;
                Snare(b.snare, StepSample(bar, s), 0.3 + 0.6 * x, 0.07);
            }
        }
        if (bar == 7)
            Riser(b.fx, barAt, barLen / kRate, 0.5);
        // Four bars long, so it peaks right at bar 48. Like the other risers it stops without a
        // fade at a bar where a crash takes over.
        if (bar == 44)
            Riser(b.fx, barAt, 4.0 * barLen / kRate, 0.7);
        if (bar == 23 || bar == 63 || bar == 79)
            Riser(b.fx, barAt, barLen / kRate, 0.45);
        // Marks the start of each eight-bar block outside the break, and the final chords at bar
        // 100. Every second block gets the stronger hit.
        if ((bar % 8 == 0 && bar >= 8 && bar < 100 && !In(bar, kBreakS)) || bar == 100)
            Crash(b.hats, barAt, bar % 16 == 0 || bar == 48 ? 0.9 : 0.6);
    }

    // Melodies.
    PlayPhrase(b.lead, kTheme, 24, 0, 0.9, false);
    PlayPhrase(b.lead, kTheme, 32, 0, 0.9, false);
    // Doubles the second round of the theme an octave higher and much quieter, which brightens it
    // without adding a second tune.
    PlayPhrase(b.lead, kTheme, 32, 12, 0.3, false);
    PlayPhrase(b.lead, kBreakTune, 40, 0, 0.8, true);
    // The phrases must sit on bars where HarmonyAt gives the chords they were written over: the
    // hook on the drop chords at 48 to 63 and 80 to 87, the theme on the verse chords.
    PlayPhrase(b.lead, kHook, 48, 0, 0.9, false);
    PlayPhrase(b.lead, kHook, 56, 0, 0.9, false);
    PlayPhrase(b.lead, kHook, 56, -12, 0.35, false);
    PlayPhrase(b.lead, kTheme, 64, -12, 0.9, true);
    PlayPhrase(b.lead, kTheme, 72, 0, 0.9, false);
    PlayPhrase(b.lead, kHook, 80, 0, 0.9, false);
    PlayPhrase(b.lead, kHook, 80, 12, 0.3, false);
    PlayPhrase(b.lead, kTheme, 88, 0, 0.9, false);
    PlayPhrase(b.lead, kTheme, 88, 12, 0.3, false);
    // A single long A over the last chord; its release runs on into the tail.
    LeadNote(b.lead, BarSample(103), 16.0 * kStep, 69, 0.6, true);
}

// Kick-triggered gain dip, the pumping of a side-chained compressor.
std::vector<float> Ducking(size_t n, const std::vector<double>& kicks)
{
    std::vector<float> gain(n, 1.0f);
    for (double at : kicks) {
        long start = static_cast<long>(at);
        // One beat, about 0.47 seconds. By then the dip has recovered to more than 99%, so
        // stopping leaves no audible step.
        long len = static_cast<long>(kStep * 4.0);
        for (long i = 0; i < len && start + i < static_cast<long>(n); ++i) {
            double t = static_cast<double>(i) / kRate;
            // The ramp takes 4 ms to pull the gain down, since an instant drop would click. The
            // lowest point is about 0.38, after which the gain climbs back.
            double dip = 1.0 - 0.65 * std::exp(-t / 0.09) * Ramp(t, 0.004);
            gain[start + i] = std::min(gain[start + i], static_cast<float>(dip));
        }
    }
    return gain;
}

// to must be greater than from, or this divides by zero.
double Rms(const Bus& bus, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(bus[i]) * bus[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

Bus Mix()
{
    // 8599500 samples of music and 176400 of tail, which the ringing voices and the effects need.
    const size_t n = static_cast<size_t>(BarSample(kBars) + kTailSeconds * kRate);
    Buses b(n);
    std::vector<double> kicks;
    Arrange(b, kicks);
    const std::vector<float> duck = Ducking(n, kicks);

    Bus echoSend(n), verbSend(n);
    for (size_t i = 0; i < n; ++i) {
        // The kick, hats and bass go to neither effect, which keeps the rhythm dry.
        echoSend[i] = 0.35f * b.arp[i] + 0.25f * b.lead[i];
        verbSend[i] = 0.5f * b.pad[i] + 0.6f * b.lead[i] + 0.8f * b.snare[i] + 0.3f * b.arp[i] + 0.5f * b.fx[i];
    }
    // Three sixteenths, 15504 samples or about 0.35 seconds, so the echoes fall between the beats
    // in time with the tune.
    const Bus echo = Delay(echoSend, static_cast<long>(std::lround(3.0 * kStep)), 0.42, 3500.0);
    for (size_t i = 0; i < n; ++i)
        verbSend[i] += 0.5f * echo[i];
    const Bus verb = Reverb(verbSend);

    // The figures are taken from bars 80 to 87, the start of the finale, where all eight buses
    // except the effects are printed for balancing. They do not influence the sound.
    const size_t from = static_cast<size_t>(BarSample(80)), to = static_cast<size_t>(BarSample(88));
    std::fprintf(stderr, "rms kick %.3f snare %.3f hats %.3f bass %.3f pad %.3f arp %.3f lead %.3f verb %.3f\n",
        Rms(b.kick, from, to), Rms(b.snare, from, to), Rms(b.hats, from, to), Rms(b.bass, from, to),
        Rms(b.pad, from, to), Rms(b.arp, from, to), Rms(b.lead, from, to), Rms(verb, from, to));

    Bus out(n);
    double hpState = 0.0, hpPrev = 0.0;
    for (size_t i = 0; i < n; ++i) {
        // The dip applies to bass, pad, arpeggio and echo. Lead and drums stay at full level, so
        // the kick clears room without pulling the melody down.
        double d = duck[i];
        double v = 0.45 * b.kick[i] + 0.5 * b.snare[i] + 0.8 * b.hats[i] + 0.9 * b.bass[i] * d + 0.085 * b.pad[i] * d
            + 0.32 * b.arp[i] * d + 0.32 * b.lead[i] + 0.3 * echo[i] * d + 0.28 * verb[i] + 0.3 * b.fx[i];
        // One-pole high pass near 20 Hz keeps the mix free of offset.
        hpState = 0.99715 * (hpState + v - hpPrev);
        hpPrev = v;
        out[i] = static_cast<float>(hpState);
    }

    // Fade the last seconds of the tail to silence.
    const size_t fade = static_cast<size_t>(2.5 * kRate);
    for (size_t i = 0; i < fade; ++i)
        out[n - fade + i] *= static_cast<float>(1.0 - static_cast<double>(i) / fade);

    // Soft knee above 0.6 of the peak level, then leave 1 dB of headroom.
    float peak = 0.0f;
    // The loudest sample sets the scale for the shaping below, so the levels in the sum above
    // matter only relative to one another. A wholly silent mix would lead to a division by zero.
    for (float v : out)
        peak = std::max(peak, std::fabs(v));
    const double knee = 0.6;
    float shaped = 0.0f;
    for (float& v : out) {
        // Driving the peak to 1.15 pushes the loudest parts into the knee. The curve leaves 0.6
        // with slope 1, so no corner is heard, and 1.15 comes out at about 0.95.
        double x = v / peak * 1.15;
        double a = std::fabs(x);
        if (a > knee)
            a = knee + (1.0 - knee) * std::tanh((a - knee) / (1.0 - knee));
        // The shaping works on the magnitude; this restores the sign.
        v = static_cast<float>(std::copysign(a, x));
        shaped = std::max(shaped, std::fabs(v));
    }
    // The shaped peak is known only once the loop above has finished, so the final scaling needs
    // its own pass.
    for (float& v : out)
        v = v / shaped * 0.89f;
    std::fprintf(stderr, "mix rms %.3f over bars 80-88, %.1f s\n", Rms(out, from, to), static_cast<double>(n) / kRate);
    return out;
}

// ---- Ogg Vorbis output ----

struct Encoder {
    vorbis_info info {};
    vorbis_comment comment {};
    vorbis_dsp_state dsp {};
    vorbis_block block {};
    ogg_stream_state stream {};
    // Set once the three encoder states have been initialised. If WriteOgg gives up before that,
    // the destructor clears only the comment and the info.
    bool dspReady = false;
    Encoder()
    {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~Encoder()
    {
        // Clears in the reverse order of setup; info goes last because the encoder state was built
        // on it.
        if (dspReady) {
            ogg_stream_clear(&stream);
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
};

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Writes all pages that are ready. Without flush, libogg holds back data until a page is
// reasonably full; with flush, it also hands out partly filled pages. A page points into the
// stream's own memory, so it is written before the next one is requested. Returns false on a short
// write.
bool WritePages(ogg_stream_state& stream, FILE* out, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
        if (std::fwrite(page.header, 1, page.header_len, out) != static_cast<size_t>(page.header_len)
            || std::fwrite(page.body, 1, page.body_len, out) != static_cast<size_t>(page.body_len))
            return false;
    }
    return true;
}

bool WriteOgg(const Bus& pcm, const char* path)
{
    Encoder enc;
    // Sets up info for one channel, so it must precede vorbis_analysis_init, which reads it.
    if (vorbis_encode_init_vbr(&enc.info, 1, kRate, kQuality) != 0) {
        std::fprintf(stderr, "vorbis encoder refused mono %d Hz\n", kRate);
        return false;
    }
    vorbis_comment_add_tag(&enc.comment, "TITLE", "Quillmaro");
    vorbis_comment_add_tag(&enc.comment, "ARTIST", "Brummlast");
    vorbis_comment_add_tag(&enc.comment, "LICENSE", "CC0 1.0");
    vorbis_analysis_init(&enc.dsp, &enc.info);
    vorbis_block_init(&enc.dsp, &enc.block);
    ogg_stream_init(&enc.stream, 0x51756c6c); // fixed serial: the file must not change between runs
    enc.dspReady = true;

    std::unique_ptr<FILE, FileCloser> out(std::fopen(path, "wb"));
    if (!out) {
        std::perror(path);
        return false;
    }
    ogg_packet header, commentHeader, codeHeader;
    // A decoder needs these three packets, in this order, before any audio.
    vorbis_analysis_headerout(&enc.dsp, &enc.comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&enc.stream, &header);
    ogg_stream_packetin(&enc.stream, &commentHeader);
    ogg_stream_packetin(&enc.stream, &codeHeader);
    // Flushing makes the audio start on a fresh page, as the Vorbis mapping for Ogg demands.
    if (!WritePages(enc.stream, out.get(), true))
        return false;

    const size_t chunk = 4096;
    // There is no end condition because one extra round with count 0 is needed to close the
    // stream: 10000 samples run as 4096, 4096, 1808 and then 0.
    for (size_t pos = 0;; pos += chunk) {
        size_t count = pos < pcm.size() ? std::min(chunk, pcm.size() - pos) : 0;
        if (count == 0) {
            // Writing zero samples tells the encoder that the input has ended, so it releases its
            // last blocks and marks the final packet.
            vorbis_analysis_wrote(&enc.dsp, 0);
        } else {
            // The buffer belongs to the encoder and is requested afresh for each chunk; it has one
            // array per channel, here just the first.
            float** buffer = vorbis_analysis_buffer(&enc.dsp, static_cast<int>(count));
            std::copy_n(pcm.begin() + static_cast<long>(pos), count, buffer[0]);
            vorbis_analysis_wrote(&enc.dsp, static_cast<int>(count));
        }
        // Blocks do not line up with the chunks: one chunk may complete several blocks or none, so
        // the loop drains whatever is ready.
        while (vorbis_analysis_blockout(&enc.dsp, &enc.block) == 1) {
            // No packet is requested here because the bitrate calls below deliver the packets.
            vorbis_analysis(&enc.block, nullptr);
            vorbis_bitrate_addblock(&enc.block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&enc.dsp, &packet)) {
                ogg_stream_packetin(&enc.stream, &packet);
                if (!WritePages(enc.stream, out.get(), false))
                    return false;
            }
        }
        // Tested only after draining, so the blocks released by the end marker are still written.
        if (count == 0)
            break;
    }
    // The last page is usually not full, so it has to be forced out. The fflush shows write errors
    // that closing the file would hide.
    return WritePages(enc.stream, out.get(), true) && std::fflush(out.get()) == 0;
}

} // namespace

// Returns 2 for a wrong argument count and 1 if encoding or writing fails. The whole tune is
// rendered in memory before the output file is opened.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.ogg\n", argv[0]);
        return 2;
    }
    const Bus pcm = Mix();
    if (!WriteOgg(pcm, argv[1]))
        return 1;
    return 0;
}
