// Raster bars: random bands of random colour, anew every frame, for 7 s.
#include "show.h"

#include "platform/display.h"
#include "platform/maths.h"
#include "platform/random.h"
#include "platform/timing.h"

void c64(int start)
{
    // The time is tested only between frames, so the last one may end past it; a start 5000 ms
    // back leaves 2 s.
    while (WrapAdd(start, 7000) > MilliSecs()) {
        Cls();
        int bandY = 0;
        do {
            const int bandHeight = Rand(5, 60);
            const int blue = Rand(255, 1);
            const int green = Rand(255, 1);
            const int red = Rand(255, 1);
            SetColor(red, green, blue);
            DrawRect(0, static_cast<float>(bandY), static_cast<float>(GraphicsWidth()), static_cast<float>(bandHeight));
            // Each band adds at least 5 pixels, so the loop ends; the last may overrun the bottom.
            bandY += bandHeight;
        } while (bandY < GraphicsHeight());
        Flip(-1);
    }
}
