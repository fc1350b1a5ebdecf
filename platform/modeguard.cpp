/*
 * Forks a child process that remembers the X screen layout and puts it back once the parent is
 * gone, however it ended. StartModeGuard comes first; ModeGuardSave then sends 'S' and waits for
 * an answer, and ModeGuardRestored sends 'D' to make the child forget the layout. The child
 * notices the parent's end as end of file on the command pipe, so nothing in the parent has to run
 * for it. Without a started guard both calls do nothing.
 */
#include "modeguard.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <vector>

namespace
{

int commandFd = -1; // the show writes commands here; its closing is the show's death
int answerFd = -1;

struct Crtc {
    RRCrtc crtc;
    int x, y;
    RRMode mode;
    Rotation rotation;
    std::vector<RROutput> outputs;
};

struct Saved {
    // Set last in Save, so a failed snapshot stays false and is never restored.
    bool valid = false;
    int width = 0, height = 0, widthMm = 0, heightMm = 0;
    std::vector<Crtc> crtcs;
};

Saved Save()
{
    Saved s;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return s;
    const Window root = DefaultRootWindow(dpy);
    if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root)) {
        for (int i = 0; i < res->ncrtc; ++i) {
            if (XRRCrtcInfo* info = XRRGetCrtcInfo(dpy, res, res->crtcs[i])) {
                // The outputs are copied because XRRFreeCrtcInfo releases the array they come
                // from.
                s.crtcs.push_back({ res->crtcs[i], info->x, info->y, info->mode, info->rotation,
                    std::vector<RROutput>(info->outputs, info->outputs + info->noutput) });
                XRRFreeCrtcInfo(info);
            }
        }
        XRRFreeScreenResources(res);
        const int screen = DefaultScreen(dpy);
        s.width = DisplayWidth(dpy, screen);
        s.height = DisplayHeight(dpy, screen);
        s.widthMm = DisplayWidthMM(dpy, screen);
        s.heightMm = DisplayHeightMM(dpy, screen);
        s.valid = true;
    }
    XCloseDisplay(dpy);
    return s;
}

void Restore(const Saved& s)
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return;
    const Window root = DefaultRootWindow(dpy);
    // Other clients are held off until the ungrab, so none acts on a half-restored layout.
    XGrabServer(dpy);
    if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root)) {
        // Turn off what differs first, so that the screen can take its saved size.
        for (const Crtc& c : s.crtcs) {
            XRRCrtcInfo* now = XRRGetCrtcInfo(dpy, res, c.crtc);
            // A CRTC whose state cannot be read counts as changed and is turned off too.
            const bool same
                = now && now->mode == c.mode && now->x == c.x && now->y == c.y && now->rotation == c.rotation;
            if (now)
                XRRFreeCrtcInfo(now);
            if (!same)
                XRRSetCrtcConfig(dpy, res, c.crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
        }
        const int screen = DefaultScreen(dpy);
        if (DisplayWidth(dpy, screen) != s.width || DisplayHeight(dpy, screen) != s.height)
            XRRSetScreenSize(dpy, root, s.width, s.height, s.widthMm, s.heightMm);
        // Sets every saved CRTC, even those left on above; one saved without a mode has None here
        // and stays off.
        for (const Crtc& c : s.crtcs)
            XRRSetCrtcConfig(dpy, res, c.crtc, CurrentTime, c.x, c.y, c.mode, c.rotation,
                const_cast<RROutput*>(c.outputs.data()), static_cast<int>(c.outputs.size()));
        XRRFreeScreenResources(res);
    }
    XUngrabServer(dpy);
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

[[noreturn]] void Guard(int commands, int answers)
{
    // A Ctrl+C or hang-up meant for the show reaches the whole group; the
    // guard stays until the show itself is gone.
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    Saved saved;
    for (;;) {
        char c = 0;
        // Blocks until a command comes; 0 means that every write end of the pipe is closed.
        const ssize_t n = read(commands, &c, 1);
        if (n < 0)
            continue;
        if (n == 0)
            break;
        if (c == 'S') {
            saved = Save();
            const char ok = saved.valid ? 'K' : 'F';
            (void)!write(answers, &ok, 1);
        } else if (c == 'D') {
            // With valid false again, the parent's end leaves the screen as it is.
            saved = Saved {};
        }
    }
    if (saved.valid)
        Restore(saved);
    // Skips the exit handlers and buffered output that the fork copied from the parent.
    _exit(0);
}

} // namespace

void StartModeGuard()
{
    // A second call keeps the guard already started.
    if (commandFd >= 0)
        return;
    int commands[2], answers[2];
    // Close-on-exec keeps the write end out of programs the parent may launch, which would
    // otherwise hold the pipe open after its death.
    if (pipe2(commands, O_CLOEXEC) != 0)
        return;
    if (pipe2(answers, O_CLOEXEC) != 0) {
        close(commands[0]);
        close(commands[1]);
        return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // If the child kept its own copy of the write end, its read would never see end of file.
        close(commands[1]);
        close(answers[0]);
        Guard(commands[0], answers[1]);
    }
    close(commands[0]);
    close(answers[1]);
    if (pid < 0) {
        close(commands[1]);
        close(answers[0]);
        return;
    }
    // Set only once the fork has succeeded, so a non-negative commandFd tells the other calls that
    // a guard was started.
    commandFd = commands[1];
    answerFd = answers[0];
}

bool ModeGuardSave()
{
    if (commandFd < 0)
        return false;
    const char c = 'S';
    if (write(commandFd, &c, 1) != 1)
        return false;
    // A wait of over 2000 ms, a closed pipe and an 'F' answer all return false.
    pollfd p { answerFd, POLLIN, 0 };
    char answer = 0;
    // Saving is a few round trips to the X server; a guard that hangs must not hold up the show.
    return poll(&p, 1, 2000) == 1 && read(answerFd, &answer, 1) == 1 && answer == 'K';
}

void ModeGuardRestored()
{
    if (commandFd < 0)
        return;
    const char c = 'D';
    (void)!write(commandFd, &c, 1);
}
