// Start-up, per-frame and memory figures for the live show and its floors.
//
//   intro-bench            the live start-up path, live pacing and memory
//   intro-bench --scenes   CPU per frame of every scene, virtual clock
//
// Run under an X display (make bench runs it under Xvfb). Absolute times vary
// with the machine; the ratios against the floors are what to compare.
#include "intro/show.h"
#include "platform/display.h"
#include "platform/draw.h"
#include "platform/seam.h"
#include "platform/sound.h"
#include "platform/stream.h"
#include "platform/timing.h"

#include <GL/gl.h>
#include <vorbis/vorbisfile.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" const unsigned char quillmaro_ogg[], quillmaro_ogg_end[]; // embedded by the show

namespace {

double Now(clockid_t clock = CLOCK_MONOTONIC)
{
    timespec ts {};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double CpuMs() { return Now(CLOCK_PROCESS_CPUTIME_ID); }

// When the process started, on the monotonic clock, from /proc (10 ms steps).
double ProcessStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string s((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream rest(s.substr(s.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        rest >> field;
    const double startBoot = std::stod(field) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    return startBoot - (Now(CLOCK_BOOTTIME) - Now());
}

long PeakRssKb()
{
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// The floor for decoding: one plain sequential libvorbisfile decode of the track.
double PlainDecodeMs()
{
    struct Mem {
        const unsigned char* p;
        std::size_t n, pos;
    } mem { quillmaro_ogg, static_cast<std::size_t>(quillmaro_ogg_end - quillmaro_ogg), 0 };
    ov_callbacks cb {};
    cb.read_func = [](void* buf, std::size_t size, std::size_t count, void* src) -> std::size_t {
        auto* m = static_cast<Mem*>(src);
        const std::size_t n = std::min(size * count, m->n - m->pos);
        std::memcpy(buf, m->p + m->pos, n);
        m->pos += n;
        return n / size;
    };
    cb.seek_func = [](void* src, ogg_int64_t off, int whence) -> int {
        auto* m = static_cast<Mem*>(src);
        const ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(m->pos)
                                                                             : static_cast<ogg_int64_t>(m->n);
        m->pos = static_cast<std::size_t>(base + off);
        return 0;
    };
    cb.tell_func = [](void* src) -> long { return static_cast<long>(static_cast<Mem*>(src)->pos); };
    const double t0 = Now();
    OggVorbis_File vf;
    if (ov_open_callbacks(&mem, &vf, nullptr, 0, cb) != 0)
        return -1;
    std::vector<char> pcm(static_cast<std::size_t>(ov_pcm_total(&vf, -1)) * 2 * static_cast<std::size_t>(ov_info(&vf, -1)->channels));
    std::size_t got = 0;
    int section = 0;
    while (got < pcm.size()) {
        const long n = ov_read(&vf, pcm.data() + got, static_cast<int>(std::min<std::size_t>(pcm.size() - got, 65536)), 0, 2, 1, &section);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ov_clear(&vf);
    return Now() - t0;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// A raster-bar frame as the show draws it, through the platform.
void BarsFrame(int sync = -1)
{
    Cls();
    int y = 0;
    while (y < 600) {
        SetColor(y % 255, 128, 255 - y % 255);
        DrawRect(0, static_cast<float>(y), 800, 20);
        y += 20;
    }
    Flip(sync);
}

// The floor for memory: an empty OpenGL window of the show's size, one frame presented.
int EmptyWindow()
{
    if (!Graphics(800, 600, 0, 60, 0))
        return 1;
    Cls();
    Flip(0);
    std::printf("%ld\n", PeakRssKb());
    return 0;
}

long EmptyWindowKb(const char* self)
{
    FILE* p = popen((std::string(self) + " --empty-window").c_str(), "r");
    long kb = -1;
    if (p) {
        if (std::fscanf(p, "%ld", &kb) != 1)
            kb = -1;
        pclose(p);
    }
    return kb;
}

int Live(const char* self)
{
    const double start = ProcessStart();
    struct Stage {
        const char* name;
        double ms;
    };
    std::vector<Stage> stages;
    double t = Now();
    stages.push_back({ "process start to main", t - start });
    auto stage = [&](const char* name) {
        const double n = Now();
        stages.push_back({ name, n - t });
        t = n;
    };
    StartAudioOutput(); // as the platform's start does: it opens alongside the rest
    stage("audio output (started)");
    StartUp();
    stage("start-up (Graphics, loads, tiles)");
    BarsFrame();
    stage("first frame");
    const double total = t - start;
    const double startUpMs = stages[stages.size() - 2].ms;

    // Live pacing: the software clock's (or vsync's) presentation times against the schedule.
    std::vector<double> errors;
    const double cpu0 = CpuMs(), wall0 = Now();
    double first = 0;
    const int frames = 600;
    for (int n = 0; n <= frames; ++n) {
        BarsFrame();
        const double now = Now();
        if (n == 0)
            first = now;
        else
            errors.push_back(now - (first + std::floor(n * 1000.0 / 60.0)));
    }
    const double wall = Now() - wall0, cpu = CpuMs() - cpu0;
    // The schedule counts whole ms from when Graphics returned: take out that constant offset.
    const double offset = Percentile(errors, 0.5);
    for (double& e : errors)
        e = std::fabs(e - offset);
    // The same frames' drawing alone, without waiting: the CPU outside drawing is the rest.
    const double drawCpu0 = CpuMs();
    for (int n = 0; n < frames; ++n)
        BarsFrame(0);
    const double drawCpu = CpuMs() - drawCpu0;
    const long peakKb = PeakRssKb();
    const double decodeFloor = PlainDecodeMs();

    // The loads apart, each timed again on its own (warm caches: a little faster than the first time).
    double fontsMs, soundMs, picturesMs, tilesMs;
    {
        double t1 = Now();
        auto f1 = LoadImageFont("Incbin::../fonts/urma.TTF", 130, 4);
        auto f2 = LoadImageFont("Incbin::../fonts/urma.TTF", 40, 4);
        fontsMs = Now() - t1;
        t1 = Now();
        auto snd = LoadSound("incbin::../music/quillmaro.ogg", 0);
        soundMs = Now() - t1;
        t1 = Now();
        auto logo = LoadImage("incbin::../logos/zibgraph.png", -1);
        auto pic = LoadImage("incbin::../gfx/music.png", -1);
        auto pm = LoadPixmap(imageUrl);
        picturesMs = Now() - t1;
        t1 = Now();
        auto big = BigImage::create(pm);
        tilesMs = Now() - t1;
    }

    std::printf("start-up to the first frame presented (live, this display)\n");
    for (const Stage& s : stages)
        std::printf("  %-34s %8.1f ms\n", s.name, s.ms);
    std::printf("  %-34s %8.1f ms\n", "total", total);
    std::printf("  of the start-up, timed again: fonts %.1f ms, LoadSound %.1f ms, pictures %.1f ms, tiles %.2f ms;\n"
                "  Graphics and the rest about %.1f ms\n",
                fontsMs, soundMs, picturesMs, tilesMs, startUpMs - fontsMs - soundMs - picturesMs - tilesMs);
    std::printf("  floor: plain single-threaded decode of the track %.1f ms\n", decodeFloor);
    std::printf("  ratio start-up / decode floor: %.2f (goal <= 0.8)\n", total / decodeFloor);

    std::printf("\nlive frames (%d, raster bars)\n", frames);
    std::printf("  presentation time against the schedule: median %.3f ms, 99th percentile %.3f ms (goal <= 1 ms)\n",
                Percentile(errors, 0.5), Percentile(errors, 0.99));
    std::printf("  %.2f s for %d frames (%.2f frames per second)\n", wall / 1e3, frames, frames * 1e3 / wall);
    std::printf("  CPU while playing: %.1f %% of one core, drawing included; outside drawing %.2f %% (goal < 2 %%)\n",
                100.0 * cpu / wall, 100.0 * (cpu - drawCpu) / wall);
    const double trackMb = static_cast<double>(audio->samples.size() * 2) / 1048576.0;
    const double emptyMb = static_cast<double>(EmptyWindowKb(self)) / 1024.0;
    // Textures: each image padded to powers of two, 4 bytes a texel (the tiles' RGB included, as drivers keep it).
    double texMb = 0;
    auto pot = [](int v) {
        int p = 1;
        while (p < v)
            p *= 2;
        return p;
    };
    for (const Ref<TImage>& im : { LogoImage, Image })
        texMb += pot(im->width) * pot(im->height) * 4.0 / 1048576.0;
    ForEachIn<ImageFragment>(*img->fragments, [&](ImageFragment& f) { texMb += pot(f.image->width) * pot(f.image->height) * 4.0 / 1048576.0; });
    std::printf("\npeak resident memory: %.1f MB; floor: decoded track %.1f MB + textures up to %.1f MB + empty window %.1f MB"
                " = %.1f MB; over the floor %.1f MB (goal <= 10 MB)\n",
                static_cast<double>(peakKb) / 1024.0, trackMb, texMb, emptyMb, trackMb + texMb + emptyMb,
                static_cast<double>(peakKb) / 1024.0 - (trackMb + texMb + emptyMb));
    return 0;
}

// CPU per frame of each scene with the virtual clock (no waiting), and the floor:
// clear and the same raster-bar rectangles in one OpenGL call.
int Scenes()
{
    CaptureMode mode;
    mode.on = true;
    SetCaptureMode(mode);
    OpenAudioOutput(true);
    StartUp();
    struct Row {
        const char* name;
        double cpu, wall;
        int frames;
    };
    std::vector<Row> rows;
    auto scene = [&](const char* name, auto&& fn) {
        const int f0 = PresentedFrames();
        const double c0 = CpuMs(), w0 = Now();
        fn();
        rows.push_back({ name, CpuMs() - c0, Now() - w0, PresentedFrames() - f0 });
    };
    scene("c64", [] { c64(MilliSecs()); });
    scene("Face", [] { Face(); });
    scene("two", [] { two(); });
    scene("three", [] { three(); });
    scene("four", [] { four(); });
    scene("alien x4", [] {
        for (int i = 0; i < 4; ++i)
            alien(MilliSecs());
    });

    // The floor: what a minimal loop costs for the bars (about 36 a frame in the show).
    const double c0 = CpuMs();
    const int floorFrames = 300;
    for (int n = 0; n < floorFrames; ++n) {
        Cls();
        Flip(0); // flushes the platform's own state; the frame itself is drawn below
        glDisable(GL_TEXTURE_2D);
        glClear(GL_COLOR_BUFFER_BIT);
        glBegin(GL_QUADS);
        for (int y = 0; y < 600; y += 17) {
            glColor3ub(static_cast<GLubyte>(y), 128, static_cast<GLubyte>(255 - y % 255));
            glVertex2f(0, static_cast<float>(y));
            glVertex2f(800, static_cast<float>(y));
            glVertex2f(800, static_cast<float>(y + 17));
            glVertex2f(0, static_cast<float>(y + 17));
        }
        glEnd();
    }
    const double floorPerFrame = (CpuMs() - c0) / floorFrames;

    std::printf("CPU per frame of each scene, virtual clock (llvmpipe's threads included)\n");
    for (const Row& r : rows)
        std::printf("  %-9s %5d frames  %7.3f ms CPU/frame  %7.3f ms wall/frame  %5.2f x floor\n", r.name, r.frames,
                    r.cpu / r.frames, r.wall / r.frames, r.cpu / r.frames / floorPerFrame);
    std::printf("  floor: clear + 36 rectangles in one call + present: %.3f ms CPU/frame\n", floorPerFrame);
    std::printf("peak resident memory: %.1f MB\n", static_cast<double>(PeakRssKb()) / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--empty-window") == 0)
        return EmptyWindow();
    if (argc > 1 && std::strcmp(argv[1], "--scenes") == 0)
        return Scenes();
    return Live(argv[0]);
}
