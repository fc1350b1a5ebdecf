// The white bar slides down, then the logo drops in above it.
#include "show.h"

#include "platform/display.h"

void two()
{
    int barY = -100;
    int logoY = -200;
    while (barY <= 470) {
        Cls();
        SetColor(255, 255, 255);
        DrawRect(0, static_cast<float>(barY), 800, 100);
        barY += 1;
        Flip(-1);
    }
    // The white set above stays in force for the bar and the logo.
    while (logoY <= 20) {
        Cls();
        DrawRect(0, 470, 800, 100);
        DrawImage(LogoImage, 100, static_cast<float>(logoY), 0);
        logoY += 1;
        Flip(-1);
    }
}
