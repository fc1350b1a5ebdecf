// Display, presentation and frame pacing over SDL2 with an OpenGL context.
#include "display.h"

#include "end.h"
#include "image.h"
#include "live.h"
#include "modeguard.h"
#include "pacing.h"
#include "seam.h"
#include "timing.h"

#include <GL/glx.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace
{

struct DisplayState {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    int width = 0; // logical size
    int height = 0;
    int hertz = 60;
    bool modeSwitched = false;
    bool vsyncPacing = false; // Flip(-1) relies on the swap interval
    bool probing = false; // Flip(-1) presents with the swap interval at 1 and times it
    bool vsyncAvailable = false;
    int swapInterval = -1; // as last set, -1 unknown
    // Where the logical picture lies in the drawable, in GL's bottom-up pixels.
    int viewX = 0, viewY = 0, viewW = 0, viewH = 0;
    std::optional<FramePacer> pacer;
};

DisplayState display;
CaptureMode capture;
int presented = 0;
bool failureEnds = false;
bool endHookRegistered = false;
unsigned generation = 0;

volatile std::sig_atomic_t pendingSignal = 0;
// Read by the fatal-signal handler, so kept apart from the display state.
SDL_Window* volatile fullscreenWindow = nullptr;

// Pacing reads its own monotonic clock: sleeping needs an absolute time of
// the same clock, finer than MilliSecs, and capture mode replaces MilliSecs.
std::int64_t MonotonicNanos()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t PacingMillis()
{
    return MonotonicNanos() / 1000000;
}

// Sleeps until the given pacing time; a termination signal cuts it short.
void SleepUntilMillis(std::int64_t due)
{
    const std::int64_t nanos = due * 1000000;
    const timespec until { static_cast<time_t>(nanos / 1000000000), static_cast<long>(nanos % 1000000000) };
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        if (pendingSignal)
            return;
    }
}

int VirtualNow()
{
    return VirtualMilliSecs(presented);
}

// The signal's default action, once the end hooks have run.
int endingSignal = 0;
[[noreturn]] void ExitBySignal(int)
{
    std::signal(endingSignal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, endingSignal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(endingSignal);
    std::_Exit(128 + endingSignal);
}

void EndIfSignalled()
{
    const int sig = pendingSignal;
    if (!sig)
        return;
    endingSignal = sig;
    // End runs the hooks and then leaves through the exit function, which
    // here is the signal's own default action.
    SetExitFunction(ExitBySignal);
    End(128 + sig);
}

extern "C" void OnTerminationSignal(int sig)
{
    pendingSignal = sig;
}

// Not async-signal-safe: leaving full screen calls into SDL and Xlib. The
// process is dying anyway, and a display left in the show's mode is worse
// than a handler that might not finish. SA_RESETHAND makes a second fault
// fatal at once.
extern "C" void OnFatalSignal(int sig)
{
    SDL_Window* window = fullscreenWindow;
    fullscreenWindow = nullptr;
    if (window) {
        SDL_SetWindowFullscreen(window, 0);
        ModeGuardRestored();
    }
    std::raise(sig);
}

void CatchFatalSignals()
{
    static bool caught = false;
    if (caught)
        return;
    caught = true;
    struct sigaction action = {};
    action.sa_handler = OnFatalSignal;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int sig : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT })
        sigaction(sig, &action, nullptr);
}

std::string ProgramName()
{
    return program_invocation_short_name;
}

// The OpenGL driver is the slowest part of opening an X display: its code
// is loaded and linked and LLVM made ready. A throwaway GLX connection on a
// thread of its own brings all that in while SDL starts; the display's own
// connection then finds it done.
std::thread preload;

void JoinPreload()
{
    if (preload.joinable())
        preload.join();
}

bool Fail(const std::string& what)
{
    JoinPreload();
    const std::string line = ProgramName() + ": " + what;
    if (failureEnds)
        Fatal(line);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return false;
}

void SetSwapInterval(int interval)
{
    if (display.swapInterval == interval)
        return;
    SDL_GL_SetSwapInterval(interval);
    display.swapInterval = interval;
}

void UpdateViewport()
{
    // Full screen covers the display's mode; the window's own size may not
    // have caught up with the switch yet.
    int drawW = 0, drawH = 0;
    SDL_DisplayMode mode {};
    if (display.modeSwitched && SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(display.window), &mode) == 0) {
        drawW = mode.w;
        drawH = mode.h;
    } else {
        SDL_GL_GetDrawableSize(display.window, &drawW, &drawH);
    }
    if (drawW <= 0 || drawH <= 0) {
        drawW = display.width;
        drawH = display.height;
    }
    if (drawW == display.width && drawH == display.height) {
        display.viewX = display.viewY = 0;
        display.viewW = display.width;
        display.viewH = display.height;
    } else {
        // Scaled to fit, aspect kept; the projection stays logical.
        const double scale
            = std::min(static_cast<double>(drawW) / display.width, static_cast<double>(drawH) / display.height);
        display.viewW = std::max(1, static_cast<int>(display.width * scale + 0.5));
        display.viewH = std::max(1, static_cast<int>(display.height * scale + 0.5));
        display.viewX = (drawW - display.viewW) / 2;
        display.viewY = (drawH - display.viewH) / 2;
    }
    glViewport(display.viewX, display.viewY, display.viewW, display.viewH);
}

// The best match for width x height at hertz: the closest mode at least that
// large, else the largest the display offers (the picture is then scaled down).
bool ChooseMode(int width, int height, int hertz, SDL_DisplayMode* mode)
{
    const SDL_DisplayMode wanted { 0, width, height, hertz, nullptr };
    if (SDL_GetClosestDisplayMode(0, &wanted, mode))
        return true;
    return SDL_GetNumDisplayModes(0) > 0 && SDL_GetDisplayMode(0, 0, mode) == 0;
}

// Whether a window manager runs on the window's X display. Without one
// nobody answers SDL's full-screen request, which SDL waits 100 ms for.
bool WindowManagerRuns(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return true;
    ::Display* x = info.info.x11.display;
    const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data)
            == Success
        && count == 1;
    if (data)
        XFree(data);
    return found;
}

void PollEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT)
            End();
        if (event.type == SDL_WINDOWEVENT) {
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                End();
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                UpdateViewport();
        }
    }
}

// Flip(-1) while the vertical sync probe lasts: presented with the swap
// interval at 1 and timed, then paced as the probe says.
void PresentWhileProbing()
{
    // Drawn first, so that the time the swap takes is the display's.
    glFinish();
    const std::int64_t asked = PacingMillis();
    SDL_GL_SwapWindow(display.window);
    glFinish(); // the presentation is over when the next frame can be drawn
    std::int64_t drawAt = 0;
    switch (display.pacer->ProbePresented(asked, PacingMillis(), &drawAt)) {
    case FramePacer::Probe::Confirmed:
        display.probing = false;
        display.vsyncPacing = true;
        break;
    case FramePacer::Probe::GaveUp:
        display.probing = false;
        SetSwapInterval(0);
        break;
    case FramePacer::Probe::Going:
        SleepUntilMillis(drawAt);
        break;
    }
}

void QuitVideo()
{
    std::lock_guard<std::mutex> lock(live::SdlStartLock());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Close()
{
    if (!display.window)
        return;
    live::DropDrawing();
    fullscreenWindow = nullptr;
    if (display.modeSwitched)
        SDL_SetWindowFullscreen(display.window, 0);
    SDL_ShowCursor(SDL_ENABLE);
    if (display.context)
        SDL_GL_DeleteContext(display.context);
    SDL_DestroyWindow(display.window);
    QuitVideo();
    if (display.modeSwitched)
        ModeGuardRestored();
    const int width = display.width, height = display.height;
    display = DisplayState {};
    display.width = width;
    display.height = height;
}

} // namespace

unsigned live::ContextGeneration()
{
    return generation;
}

void live::PreloadGraphics()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (preload.joinable() || (driver && std::strcmp(driver, "x11") != 0) || std::getenv("WAYLAND_DISPLAY")
        || !std::getenv("DISPLAY"))
        return;
    // Two threads use Xlib from now on.
    if (!XInitThreads())
        return;
    preload = std::thread([] {
        if (::Display* x = XOpenDisplay(nullptr)) {
            glXQueryExtensionsString(x, DefaultScreen(x));
            XCloseDisplay(x);
        }
    });
}

void live::SetGraphicsFailureEnds(bool on)
{
    failureEnds = on;
}

void live::CatchTerminationSignals()
{
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    action.sa_flags = 0; // no SA_RESTART: the pacing sleep must wake
    sigemptyset(&action.sa_mask);
    for (int sig : { SIGINT, SIGTERM, SIGHUP })
        sigaction(sig, &action, nullptr);
}

std::mutex& live::SdlStartLock()
{
    static std::mutex lock;
    return lock;
}

void live::BlockTerminationSignals(bool block)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : { SIGINT, SIGTERM, SIGHUP })
        sigaddset(&set, sig);
    pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

bool Graphics(int width, int height, int depth, int hertz, int /*flags*/)
{
    if (display.window)
        EndGraphics();
    if (width <= 0 || height <= 0)
        return Fail("cannot open the display: a size of " + std::to_string(width) + " x " + std::to_string(height));
    const bool fullscreen = depth != 0 && !capture.on;

    // Only the display the environment names: SDL would otherwise go on to
    // other drivers and show the picture nowhere.
    const char* driver = nullptr;
    if (!std::getenv("SDL_VIDEODRIVER")) {
        if (std::getenv("WAYLAND_DISPLAY"))
            driver = std::getenv("DISPLAY") ? "wayland,x11" : "wayland";
        else if (std::getenv("DISPLAY"))
            driver = "x11";
        else if (capture.on)
            driver = "offscreen"; // over Mesa's EGL, it draws just the same
        else
            return Fail("there is no display (DISPLAY is not set); intro-capture runs the show headless, see README");
    }
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(live::SdlStartLock());
        if (driver)
            SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        // SDL would turn SIGINT and SIGTERM into a quit event that nobody reads.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    // A failure may end the process, whose end hooks wait for the audio output's opening.
    if (!started)
        return Fail(std::string("cannot open the display: ") + SDL_GetError());

    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    auto failVideo = [](const std::string& what) {
        if (display.window)
            SDL_DestroyWindow(display.window);
        display.window = nullptr;
        fullscreenWindow = nullptr;
        QuitVideo();
        return Fail(what);
    };

    display = DisplayState {};
    display.width = width;
    display.height = height;
    display.hertz = hertz > 0 ? hertz : 60;
    SDL_DisplayMode mode {};
    if (fullscreen && !ChooseMode(width, height, display.hertz, &mode))
        return failVideo("cannot switch the display mode: the display lists no mode");
    // A full-screen window is made at the mode's size, so that it covers the
    // screen even where no window manager enlarges it.
    display.window = fullscreen
        ? SDL_CreateWindow("intro", 0, 0, mode.w, mode.h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS)
        : SDL_CreateWindow("intro", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
            SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    JoinPreload();
    if (!display.window)
        return failVideo(std::string("cannot open the display: ") + SDL_GetError());

    SDL_DisplayMode desktop {};
    const bool sameMode = SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w == mode.w && desktop.h == mode.h
        && (mode.refresh_rate == 0 || desktop.refresh_rate == 0 || desktop.refresh_rate == mode.refresh_rate);
    if (fullscreen && !(sameMode && !WindowManagerRuns(display.window))) {
        if (SDL_SetWindowDisplayMode(display.window, &mode) != 0)
            return failVideo(std::string("cannot switch the display mode: ") + SDL_GetError());
        // Before the switch: a crash puts the mode back from its handler, a
        // SIGKILL from the guard process, which saves the configuration now.
        CatchFatalSignals();
        ModeGuardSave();
        fullscreenWindow = display.window;
        display.modeSwitched = true;
        SDL_ShowWindow(display.window);
        if (SDL_SetWindowFullscreen(display.window, SDL_WINDOW_FULLSCREEN) != 0) {
            display.modeSwitched = false;
            SDL_SetWindowFullscreen(display.window, 0);
            ModeGuardRestored();
            return failVideo(std::string("cannot switch the display mode: ") + SDL_GetError());
        }
    } else {
        // A window; or, with no window manager and the mode already in force
        // (a virtual X server), the borderless screen-sized window is the
        // full screen, and nothing is switched.
        SDL_ShowWindow(display.window);
    }

    display.context = SDL_GL_CreateContext(display.window);
    if (!display.context || SDL_GL_MakeCurrent(display.window, display.context) != 0) {
        const std::string why = std::string("cannot make the OpenGL context: ") + SDL_GetError();
        if (display.context)
            SDL_GL_DeleteContext(display.context);
        display.context = nullptr;
        if (display.modeSwitched) {
            SDL_SetWindowFullscreen(display.window, 0);
            ModeGuardRestored();
        }
        return failVideo(why);
    }
    ++generation;

    UpdateViewport();
    live::ResetDrawing(width, height);
    SetSwapInterval(0);
    // Black on the screen at once; the clear below makes the back buffer black too.
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(display.window);
    if (!capture.on) {
        // The show's first presentations probe vertical sync. Xvfb refuses
        // every interval; then the software clock paces at once.
        display.vsyncAvailable = SDL_GL_SetSwapInterval(1) == 0;
        display.swapInterval = display.vsyncAvailable ? 1 : -1;
        display.probing = display.vsyncAvailable;
        if (!display.probing)
            SetSwapInterval(0);
    }
    glClear(GL_COLOR_BUFFER_BIT);

    SetAutoImageFlags(MASKEDIMAGE | FILTEREDIMAGE);
    if (!endHookRegistered) {
        endHookRegistered = true;
        OnEnd(EndGraphics);
    }
    PollEvents();
    presented = 0;
    display.pacer.emplace(PacingMillis(), display.hertz);
    return true;
}

void EndGraphics()
{
    JoinPreload();
    Close();
}

bool GraphicsOpen()
{
    return display.window != nullptr;
}

void Flip(int sync)
{
    if (!display.window)
        return;
    live::FlushDrawing();
    if (capture.on) {
        if (capture.onPresent)
            capture.onPresent(presented + 1);
        SDL_GL_SwapWindow(display.window);
        ++presented;
        PollEvents();
        EndIfSignalled();
        return;
    }
    if (sync < 0 && display.probing) {
        PresentWhileProbing();
    } else {
        if (sync < 0) {
            if (!display.vsyncPacing) {
                // The frame is drawn before the wait, so that the swap at the due time only shows it.
                glFinish();
                const std::int64_t due = display.pacer->NextDue(PacingMillis());
                SleepUntilMillis(due);
                EndIfSignalled();
            }
        } else {
            SetSwapInterval(sync > 0 && display.vsyncAvailable ? 1 : 0);
        }
        SDL_GL_SwapWindow(display.window);
        if (sync >= 0)
            SetSwapInterval(display.vsyncPacing || display.probing ? 1 : 0);
    }
    ++presented;
    PollEvents();
    EndIfSignalled();
}

int GraphicsWidth()
{
    return display.width;
}
int GraphicsHeight()
{
    return display.height;
}

void HideMouse()
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_ShowCursor(SDL_DISABLE);
}

void ShowMouse()
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_ShowCursor(SDL_ENABLE);
}

void SetCaptureMode(CaptureMode mode)
{
    capture = std::move(mode);
    SetMilliSecsSource(capture.on ? VirtualNow : nullptr);
}

const CaptureMode& Capture()
{
    return capture;
}

int PresentedFrames()
{
    return presented;
}

int VirtualMilliSecs(int presentations)
{
    return 1000 + static_cast<int>(std::int64_t { presentations } * 1000 / 60);
}

std::vector<std::uint8_t> ReadBackBuffer()
{
    const int width = display.width, height = display.height;
    if (!display.window)
        return {};
    live::FlushDrawing();
    const int viewW = display.viewW, viewH = display.viewH;
    std::vector<std::uint8_t> view(static_cast<std::size_t>(viewW) * viewH * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(display.viewX, display.viewY, viewW, viewH, GL_RGB, GL_UNSIGNED_BYTE, view.data());

    // GL reads bottom-up; a scaled picture is sampled back to the logical size.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const int viewRow = viewH - 1 - static_cast<int>(static_cast<std::int64_t>(y) * viewH / height);
        const std::uint8_t* from = view.data() + static_cast<std::size_t>(viewRow) * viewW * 3;
        std::uint8_t* to = rgb.data() + static_cast<std::size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            const int viewCol = static_cast<int>(static_cast<std::int64_t>(x) * viewW / width);
            to[x * 3 + 0] = from[viewCol * 3 + 0];
            to[x * 3 + 1] = from[viewCol * 3 + 1];
            to[x * 3 + 2] = from[viewCol * 3 + 2];
        }
    }
    return rgb;
}
