// The platform's start for the live backend.
#include "app.h"

#include "display.h"
#include "end.h"
#include "live.h"
#include "modeguard.h"
#include "seam.h"
#include "sound.h"

#include <malloc.h>
#include <stdlib.h>

void StartPlatform()
{
    // The show allocates almost nothing once started. glibc keeps up to
    // M_TOP_PAD (128 KiB) free at the top of each malloc arena, and the
    // sound's decoders leave one arena each: without the pad their last frees
    // give the pages back (some 2.5 MB with 15 decoders).
    mallopt(M_TOP_PAD, 0);
    // The show reads no text, yet SDL opens an X input method, for which Xlib
    // parses the locale's whole Compose table: 10 to 20 ms of the start-up.
    // Set while the process has one thread; a setting of the user's stands.
    setenv("XCOMPOSEFILE", "/dev/null", 0);
    // Forked while the process has one thread; a capture switches no mode.
    if (!Capture().on)
        StartModeGuard();
    // The program tests nothing, so a display that cannot be opened ends it.
    live::SetGraphicsFailureEnds(true);
    live::CatchTerminationSignals();
    // One hook for both, registered before anything opens: the display comes
    // back before the music stops, whichever of the two opened first.
    OnEnd([] {
        EndGraphics();
        CloseAudioOutput();
    });
    // The audio output's threads inherit the mask and leave the signals to
    // the main thread, whose sleep in Flip they then cut short.
    live::BlockTerminationSignals(true);
    if (Capture().on) {
        OpenAudioOutput(true);
    } else {
        live::PreloadGraphics();
        StartAudioOutput();
    }
    live::BlockTerminationSignals(false);
}

void RunApp()
{
    StartPlatform();
    End(IntroMain());
}
