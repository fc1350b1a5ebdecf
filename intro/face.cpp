// The red picture uncovered one row per frame while the music starts.
#include "show.h"

#include "platform/display.h"

void Face()
{
    int coverY = 0;
    PlaySound(audio);
    while (coverY <= 600) {
        Cls();
        SetColor(255, 0, 0);
        DrawImage(Image, 240, 120, 0);
        SetColor(0, 0, 0);
        DrawRect(0, static_cast<float>(coverY), 800, 600);
        Flip(-1);
        coverY += 1;
    }
}
