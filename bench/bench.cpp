// Start-up, per-frame and memory figures for the live show and its floors.
//
//   intro-bench            the live start-up path (several runs, each in a
//                          process of its own), live pacing and the CPU used
//                          while playing
//   intro-bench --scenes   CPU per frame of every scene and the peak memory of
//                          the whole show, virtual clock
//   intro-bench --show     the whole show live (112 s), scene by scene
//
// Run under an X display (make bench runs it under Xvfb). Absolute times vary
// with the machine; the ratios against the floors are what to compare.
#include "intro/show.h"
#include "platform/app.h"
#include "platform/display.h"
#include "platform/draw.h"
#include "platform/input.h"
#include "platform/seam.h"
#include "platform/sound.h"
#include "platform/stream.h"
#include "platform/timing.h"

#include <GL/gl.h>
#include <vorbis/vorbisfile.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

extern "C" const unsigned char quillmaro_ogg[], quillmaro_ogg_end[]; // embedded by the show

namespace
{

double Now(clockid_t clock = CLOCK_MONOTONIC)
{
    timespec ts {};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double CpuMs()
{
    return Now(CLOCK_PROCESS_CPUTIME_ID);
}

double MainThreadCpuMs()
{
    return Now(CLOCK_THREAD_CPUTIME_ID);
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
        const ogg_int64_t base = whence == SEEK_SET ? 0
            : whence == SEEK_CUR                    ? static_cast<ogg_int64_t>(m->pos)
                                                    : static_cast<ogg_int64_t>(m->n);
        m->pos = static_cast<std::size_t>(base + off);
        return 0;
    };
    cb.tell_func = [](void* src) -> long { return static_cast<long>(static_cast<Mem*>(src)->pos); };
    const double t0 = Now();
    OggVorbis_File vf;
    if (ov_open_callbacks(&mem, &vf, nullptr, 0, cb) != 0)
        return -1;
    std::vector<char> pcm(
        static_cast<std::size_t>(ov_pcm_total(&vf, -1)) * 2 * static_cast<std::size_t>(ov_info(&vf, -1)->channels));
    std::size_t got = 0;
    int section = 0;
    while (got < pcm.size()) {
        const long n = ov_read(
            &vf, pcm.data() + got, static_cast<int>(std::min<std::size_t>(pcm.size() - got, 65536)), 0, 2, 1, &section);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ov_clear(&vf);
    return Now() - t0;
}

// A minimal frame: clear and rectangles like the raster bars in one OpenGL call.
void FloorBars()
{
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

// The floors for memory: an OpenGL window of the show's size, its first frame
// cleared and presented; with drawing set, then 60 frames of the minimal loop
// of the CPU floor and one textured quad, so that the driver has made what it
// makes for any drawing at all (under Mesa's llvmpipe, compiling its shaders
// brings in some 20 MB of LLVM's code).
int EmptyWindow(bool drawing)
{
    if (!Graphics(800, 600, 0, 60, 0))
        return 1;
    Cls();
    Flip(0);
    GLuint texture = 0;
    if (drawing) {
        const std::uint32_t white = 0xffffffff;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &white);
    }
    for (int n = 0; drawing && n <= 60; ++n) {
        Flip(0);
        FloorBars();
        glEnable(GL_TEXTURE_2D);
        glColor3ub(255, 255, 255);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(10, 10);
        glTexCoord2f(1, 0);
        glVertex2f(100, 10);
        glTexCoord2f(1, 1);
        glVertex2f(100, 100);
        glTexCoord2f(0, 1);
        glVertex2f(10, 100);
        glEnd();
    }
    glFinish();
    std::printf("%ld\n", PeakRssKb());
    return 0;
}

std::string SelfPath()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("intro-bench");
}

long EmptyWindowKb(bool drawing)
{
    FILE* p = popen(("'" + SelfPath() + "' --empty-window" + (drawing ? " draw" : "")).c_str(), "r");
    long kb = -1;
    if (p) {
        if (std::fscanf(p, "%ld", &kb) != 1)
            kb = -1;
        pclose(p);
    }
    return kb;
}

// What the textures alive hold, asked of OpenGL: every level of every
// texture, 1 byte a texel for alpha alone (glyphs), else 4 (RGB included, as
// drivers keep it). Leaves no texture bound: for the end of a run.
double TextureMb()
{
    double bytes = 0;
    for (GLuint name = 1; name < 65536; ++name) {
        if (!glIsTexture(name))
            continue;
        glBindTexture(GL_TEXTURE_2D, name);
        for (int level = 0; level < 16; ++level) {
            GLint w = 0, h = 0, format = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_INTERNAL_FORMAT, &format);
            if (w <= 0 || h <= 0)
                break;
            bytes += static_cast<double>(w) * h * (format == GL_ALPHA8 || format == GL_ALPHA ? 1 : 4);
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return bytes / 1048576.0;
}

// The software clock's schedule is whole milliseconds, n x 1000/60 from where
// it started; from outside only the presentation times show, not which of the
// three phases of 1000/60 the count started at (one frame in three is a
// millisecond nearer its predecessor). Gives each presentation's distance
// from the schedule of the phase that fits best, less the constant offset
// (what a presentation takes after its due time).
std::vector<double> ScheduleErrors(const std::vector<double>& presented)
{
    std::vector<double> best;
    double bestP99 = 1e9;
    for (int phase = 0; phase < 3; ++phase) {
        std::vector<double> e;
        for (std::size_t n = 0; n < presented.size(); ++n) {
            const double due
                = std::floor((static_cast<double>(n) + phase) * 1000.0 / 60.0) - std::floor(phase * 1000.0 / 60.0);
            e.push_back(presented[n] - presented[0] - due);
        }
        const double offset = Percentile(e, 0.5);
        for (double& x : e)
            x = std::fabs(x - offset);
        const double p99 = Percentile(e, 0.99);
        if (p99 < bestP99) {
            bestP99 = p99;
            best = e;
        }
    }
    return best;
}

// One start-up of the live show, in a process of its own whose launcher read
// the monotonic clock (launchedAt, in ms) just before the exec: prints the
// stages' times in ms on one line and, with timeAgain, the loads timed again
// one by one (warm caches: a little faster than the first time).
int StartUpOnce(const char* launchedAt, bool timeAgain)
{
    const double start = std::stod(launchedAt);
    double t = Now();
    std::vector<double> ms { t - start };
    auto stage = [&] {
        const double n = Now();
        ms.push_back(n - t);
        t = n;
    };
    StartPlatform(); // the live show's own start: audio output and OpenGL driver alongside
    stage();
    StartUp();
    stage();
    KeyDown(27); // the show's one Escape test, before its first frame
    BarsFrame();
    stage();
    std::printf("stages");
    for (double x : ms)
        std::printf(" %.3f", x);
    std::printf("\n");
    if (timeAgain) {
        double t1 = Now();
        auto f1 = LoadImageFont("Incbin::../fonts/urma.TTF", 130, 4);
        auto f2 = LoadImageFont("Incbin::../fonts/urma.TTF", 40, 4);
        const double fontsMs = Now() - t1;
        t1 = Now();
        auto snd = LoadSound("incbin::../music/quillmaro.ogg", 0);
        const double soundMs = Now() - t1;
        t1 = Now();
        auto logo = LoadImage("incbin::../logos/zibgraph.png", -1);
        auto pic = LoadImage("incbin::../gfx/music.png", -1);
        auto pm = LoadPixmap(imageUrl);
        const double picturesMs = Now() - t1;
        t1 = Now();
        auto big = BigImage::create(pm);
        std::printf("again %.3f %.3f %.3f %.3f\n", fontsMs, soundMs, picturesMs, Now() - t1);
    }
    std::fflush(stdout);
    CloseAudioOutput();
    return 0;
}

// Runs this program again with the arguments, the clock read just before the
// exec given after them; its standard output, or empty when it failed.
std::string RunSelf(const char* mode, const char* detail)
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    const std::string self = SelfPath(), at = std::to_string(Now());
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(self.c_str(), self.c_str(), mode, detail, at.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return text;
}

std::vector<double> Numbers(const std::string& text, const std::string& key)
{
    std::vector<double> v;
    const std::size_t at = text.find(key + " ");
    if (at == std::string::npos)
        return v;
    std::istringstream line(text.substr(at + key.size(), text.find('\n', at) - at - key.size()));
    double x;
    while (line >> x)
        v.push_back(x);
    return v;
}

// The start-up, several times over, each in a fresh process, against the
// plain decode.
int StartUpFigures()
{
    constexpr int runs = 7;
    const char* names[] = { "process start to main", "platform start", "start-up (Graphics, loads, tiles)",
        "Escape test, first frame" };
    constexpr int stageCount = 4;
    std::vector<std::vector<double>> byStage(stageCount);
    std::vector<double> totals, again, decodes, ratios;
    // Each start-up is paired with a plain decode just after it, so that the
    // machine's drift bears on both alike.
    for (int r = 0; r < runs; ++r) {
        const std::string out = RunSelf("--start-up", r == 0 ? "again" : "once");
        const std::vector<double> ms = Numbers(out, "stages");
        if (ms.size() != stageCount) {
            std::fprintf(stderr, "intro-bench: a start-up run failed\n");
            return 1;
        }
        double total = 0;
        for (int i = 0; i < stageCount; ++i) {
            byStage[static_cast<std::size_t>(i)].push_back(ms[static_cast<std::size_t>(i)]);
            total += ms[static_cast<std::size_t>(i)];
        }
        totals.push_back(total);
        if (r == 0)
            again = Numbers(out, "again");
        decodes.push_back(PlainDecodeMs());
        ratios.push_back(total / decodes.back());
    }
    const double decodeFloor = Percentile(decodes, 0.5);
    const double total = Percentile(totals, 0.5);

    std::printf("start-up to the first frame presented (live, this display; median of %d runs)\n", runs);
    for (int i = 0; i < stageCount; ++i)
        std::printf("  %-34s %8.1f ms\n", names[i], Percentile(byStage[static_cast<std::size_t>(i)], 0.5));
    std::printf("  %-34s %8.1f ms (from %.1f to %.1f)\n", "total", total, Percentile(totals, 0), Percentile(totals, 1));
    if (again.size() == 4)
        std::printf(
            "  of the start-up, timed again: fonts %.1f ms, LoadSound %.1f ms, pictures %.1f ms, tiles %.2f ms;\n"
            "  Graphics and the rest about %.1f ms\n",
            again[0], again[1], again[2], again[3],
            Percentile(byStage[2], 0.5) - again[0] - again[1] - again[2] - again[3]);
    std::printf("  floor: plain single-threaded decode of the track %.1f ms (from %.1f to %.1f)\n", decodeFloor,
        Percentile(decodes, 0), Percentile(decodes, 1));
    std::printf("  ratio start-up / decode floor, run by run: median %.2f, from %.2f to %.2f (goal <= 0.8)\n",
        Percentile(ratios, 0.5), Percentile(ratios, 0), Percentile(ratios, 1));
    return 0;
}

// Live pacing and the CPU it uses, after a start-up as the show's.
int Live()
{
    StartPlatform();
    StartUp();
    KeyDown(27);
    BarsFrame();

    // Live frames in blocks, each paced block followed by the same frames drawn
    // by a plain loop at the same rate: Flip 0 and a sleep of the bench's own
    // to the next 60th of a second. The driver's cost of drawing a frame after
    // a pause (under llvmpipe, waking its threads, cold caches) is then in both,
    // and what the paced blocks use beyond the plain ones is the pacing's.
    // Alternating keeps the machine's drift out of the difference.
    constexpr int blocks = 4, blockFrames = 150;
    std::vector<double> errors;
    double pacedCpu = 0, pacedWall = 0, plainCpu = 0, pacedMain = 0, plainMain = 0;
    for (int b = 0; b < blocks; ++b) {
        std::vector<double> presented;
        double cpu0 = CpuMs(), main0 = MainThreadCpuMs(), wall0 = Now();
        for (int n = 0; n < blockFrames; ++n) {
            BarsFrame();
            presented.push_back(Now());
        }
        pacedCpu += CpuMs() - cpu0;
        pacedMain += MainThreadCpuMs() - main0;
        pacedWall += Now() - wall0;
        const std::vector<double> e = ScheduleErrors(presented);
        errors.insert(errors.end(), e.begin(), e.end());

        cpu0 = CpuMs();
        main0 = MainThreadCpuMs();
        timespec next {};
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (int n = 0; n < blockFrames; ++n) {
            BarsFrame(0);
            next.tv_nsec += 1000000000 / 60;
            if (next.tv_nsec >= 1000000000) {
                next.tv_nsec -= 1000000000;
                ++next.tv_sec;
            }
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) { }
        }
        plainCpu += CpuMs() - cpu0;
        plainMain += MainThreadCpuMs() - main0;
    }
    // And the same frames back to back, as fast as they draw.
    const int frames = blocks * blockFrames;
    const double flatCpu0 = CpuMs();
    for (int n = 0; n < frames; ++n)
        BarsFrame(0);
    const double flatCpu = CpuMs() - flatCpu0;
    std::printf("\nlive frames (%d paced, raster bars)\n", frames);
    std::printf("  presentation time against the schedule: median %.3f ms, 99th percentile %.3f ms (goal <= 1 ms)\n",
        Percentile(errors, 0.5), Percentile(errors, 0.99));
    std::printf("  %.2f s for %d frames (%.2f frames per second)\n", pacedWall / 1e3, frames, frames * 1e3 / pacedWall);
    std::printf("  CPU while playing: %.1f %% of one core, drawing included\n", 100.0 * pacedCpu / pacedWall);
    std::printf(
        "  outside drawing: %.2f %% beyond the same frames drawn at 60 Hz by a plain loop (goal < 2 %%);\n"
        "  of that on the main thread, where the pacing runs: %.2f %% (the rest is the driver's threads);\n"
        "  %.2f %% beyond the same frames drawn back to back, which saves the driver its waking for every frame\n",
        100.0 * (pacedCpu - plainCpu) / pacedWall, 100.0 * (pacedMain - plainMain) / pacedWall,
        100.0 * (pacedCpu - flatCpu) / pacedWall);
    CloseAudioOutput(); // before the exit, so that no callback runs meanwhile
    return 0;
}

// The show's scenes in order, each run through fn(name, scene).
template <typename Fn> void EachScene(Fn&& fn)
{
    fn("c64", [] { c64(MilliSecs()); });
    fn("Face", [] { Face(); });
    fn("two", [] { two(); });
    fn("three", [] { three(); });
    fn("four", [] { four(); });
    fn("alien x4", [] {
        for (int i = 0; i < 4; ++i)
            alien(MilliSecs());
    });
}

// The floors for CPU per frame: the whole show run once with every draw call
// recorded, then each scene's frames drawn again by a minimal loop, one
// OpenGL call for each of the show's (same textures, same corners, same
// order) between a clear and the present. Prints one line a scene:
// "floor NAME FRAMES MS-PER-FRAME".
int Floors()
{
    struct Batch {
        GLuint texture;
        std::vector<DrawnVertex> corners;
    };
    using Frame = std::vector<Batch>;
    std::vector<std::vector<Frame>> scenes;
    bool recording = false;
    CaptureMode mode;
    mode.on = true;
    mode.onPresent = [&](int) {
        if (recording)
            scenes.back().emplace_back();
    };
    StartPlatform();
    SetCaptureMode(mode);
    StartUp();
    SetDrawObserver([&](unsigned texture, const DrawnVertex* corners, int count) {
        if (recording)
            scenes.back().back().push_back({ texture, std::vector<DrawnVertex>(corners, corners + count) });
    });
    std::vector<const char*> names;
    EachScene([&](const char* name, auto&& scene) {
        names.push_back(name);
        scenes.emplace_back(1);
        recording = true;
        scene();
        recording = false;
        if (scenes.back().back().empty())
            scenes.back().pop_back(); // begun by the scene's last present
    });
    SetDrawObserver(nullptr);

    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const double c0 = CpuMs();
        for (const Frame& frame : scenes[i]) {
            glClear(GL_COLOR_BUFFER_BIT);
            for (const Batch& batch : frame) {
                if (batch.texture) {
                    glEnable(GL_TEXTURE_2D);
                    glBindTexture(GL_TEXTURE_2D, batch.texture);
                } else {
                    glDisable(GL_TEXTURE_2D);
                }
                const DrawnVertex* v = batch.corners.data();
                glVertexPointer(2, GL_FLOAT, sizeof *v, &v->x);
                glTexCoordPointer(2, GL_FLOAT, sizeof *v, &v->u);
                glColorPointer(4, GL_UNSIGNED_BYTE, sizeof *v, &v->r);
                glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(batch.corners.size()));
            }
            Flip(0);
        }
        std::printf("floor %s %zu %.4f\n", names[i], scenes[i].size(),
            (CpuMs() - c0) / static_cast<double>(std::max<std::size_t>(1, scenes[i].size())));
    }
    CloseAudioOutput();
    return 0;
}

// The whole show live, scene by scene, against its schedule: the scenes of
// a fixed frame count last that many 60ths of a second, the others their
// time (plus the frame that ends past it).
int WholeShow()
{
    StartPlatform();
    StartUp();
    KeyDown(27);
    struct Row {
        const char* name;
        double ms, expected, cpu;
        int frames;
    };
    std::vector<Row> rows;
    const double frame = 1000.0 / 60;
    const double expected[] = { 7000, 601 * frame, 792 * frame, 2701 * frame, 1001 * frame, 4 * 5000 };
    const double t0 = Now();
    EachScene([&](const char* name, auto&& scene) {
        const int f0 = PresentedFrames();
        const double s0 = Now(), c0 = CpuMs();
        scene();
        rows.push_back({ name, Now() - s0, expected[rows.size()], CpuMs() - c0, PresentedFrames() - f0 });
    });
    Flip(-1); // the show's last
    const double total = Now() - t0;
    double expectedTotal = 0;
    std::printf("the whole show live, from the Escape test to its last frame (CPU: drawing and waiting,\n"
                "llvmpipe's threads included)\n");
    for (const Row& r : rows) {
        std::printf("  %-9s %5d frames  %9.1f ms  (schedule %9.1f ms)  CPU %5.1f %% of one core\n", r.name, r.frames,
            r.ms, r.expected, 100 * r.cpu / r.ms);
        expectedTotal += r.expected;
    }
    std::printf("  total %.3f s (schedule %.3f s; goal %.1f s +- 0.2 s), %.2f frames per second\n", total / 1e3,
        expectedTotal / 1e3, expectedTotal / 1e3, (PresentedFrames()) * 1e3 / total);
    CloseAudioOutput();
    return 0;
}

// CPU per frame of each scene with the virtual clock (no waiting), against
// its floor; then the peak memory of the whole show against its floor.
int Scenes()
{
    // The platform starts as in the live show (the audio drivers' memory
    // counts too; where there is a device it plays the music meanwhile), then
    // the show runs with the virtual clock.
    StartPlatform();
    CaptureMode mode;
    mode.on = true;
    SetCaptureMode(mode);
    StartUp();
    struct Row {
        std::string name;
        double cpu, wall;
        int frames;
    };
    std::vector<Row> rows;
    EachScene([&](const char* name, auto&& scene) {
        const int f0 = PresentedFrames();
        const double c0 = CpuMs(), w0 = Now();
        scene();
        rows.push_back({ name, CpuMs() - c0, Now() - w0, PresentedFrames() - f0 });
    });
    // The floors' recording would swell this process' memory: they run in another.
    const std::string floors = RunSelf("--floors", "-");

    std::printf("CPU per frame of each scene, virtual clock (llvmpipe's threads included), against the same\n"
                "frames drawn by a minimal loop: the show's own OpenGL calls replayed between clear and present\n");
    for (const Row& r : rows) {
        const std::vector<double> floor = Numbers(floors, "floor " + r.name);
        std::printf("  %-9s %5d frames  %7.3f ms CPU/frame  %7.3f ms wall/frame", r.name.c_str(), r.frames,
            r.cpu / r.frames, r.wall / r.frames);
        if (floor.size() == 2 && floor[1] > 0)
            std::printf("  floor %7.3f ms  %5.2f x floor (goal <= 1.2)\n", floor[1], r.cpu / r.frames / floor[1]);
        else
            std::printf("  (no floor)\n");
    }

    // Memory: the whole show drawn, so every texture is made and every shader compiled.
    const double peakMb = static_cast<double>(PeakRssKb()) / 1024.0;
    const double trackMb = static_cast<double>(audio->samples.size() * 2) / 1048576.0;
    const double texMb = TextureMb();
    const double drawnMb = static_cast<double>(EmptyWindowKb(true)) / 1024.0;
    const double emptyMb = static_cast<double>(EmptyWindowKb(false)) / 1024.0;
    const double floorMb = trackMb + texMb + drawnMb;
    std::printf("\npeak resident memory of the whole show: %.1f MB\n", peakMb);
    std::printf("  floor: decoded track %.1f MB + textures %.1f MB + a window that has drawn %.1f MB = %.1f MB\n",
        trackMb, texMb, drawnMb, floorMb);
    std::printf("  over the floor %.1f MB (goal <= 10 MB); the window before it has drawn anything: %.1f MB\n",
        peakMb - floorMb, emptyMb);
    CloseAudioOutput();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--empty-window") == 0)
        return EmptyWindow(argc > 2 && std::strcmp(argv[2], "draw") == 0);
    if (argc > 1 && std::strcmp(argv[1], "--scenes") == 0)
        return Scenes();
    if (argc > 1 && std::strcmp(argv[1], "--floors") == 0)
        return Floors();
    if (argc > 1 && std::strcmp(argv[1], "--show") == 0)
        return WholeShow();
    if (argc > 3 && std::strcmp(argv[1], "--start-up") == 0)
        return StartUpOnce(argv[3], std::strcmp(argv[2], "again") == 0);
    if (argc > 1 && std::strcmp(argv[1], "--live") == 0)
        return Live();
    if (StartUpFigures() != 0)
        return 1;
    std::fflush(stdout);
    const std::string live = RunSelf("--live", "-");
    std::fputs(live.c_str(), stdout);
    return live.empty() ? 1 : 0;
}
