// The credits in the small font, one random colour a frame.
#include "show.h"

#include "platform/display.h"
#include "platform/random.h"

// Redraws the bar, logo and three credit lines for 1001 frames, about 17 seconds at 60 hertz; the
// scene's length is counted in frames, so Flip's pacing sets it.
void four()
{
    SetImageFont(smallerfont);
    int frame = 0;
    while (frame <= 1000) {
        Cls();
        // Set again on every pass, or the last frame's random text colour would tint the bar.
        SetColor(255, 255, 255);
        DrawRect(0, 470, 800, 100);
        DrawImage(LogoImage, 100, 25, 0);
        const int red = static_cast<int>(Rnd(0, 255));
        const int green = static_cast<int>(Rnd(0, 255));
        const int blue = static_cast<int>(Rnd(0, 255));
        SetColor(red, green, blue);
        DrawText("Code: Skorvel", 250, 250);
        DrawText("Gfx: Vantrel", 250, 300);
        DrawText("Sfx: Quillmaro by Brummlast", 110, 350);
        frame += 1;
        Flip(-1);
    }
}
