// The large picture turning about the screen centre while its scale bounces.
#include "show.h"

#include "platform/display.h"
#include "platform/maths.h"
#include "platform/random.h"
#include "platform/timing.h"

void alien(int start)
{
    const int red = static_cast<int>(Rnd(50, 255));
    const int green = static_cast<int>(Rnd(50, 255));
    const int blue = static_cast<int>(Rnd(50, 255));
    SetColor(red, green, blue);
    while (WrapAdd(start, 5000) > MilliSecs()) {
        Cls();
        // The sums are stored truncated, as the pulse's rhythm expects.
        img->rotation = TruncToFloat(static_cast<double>(img->rotation) + 1.0);
        img->scale = TruncToFloat(static_cast<double>(img->scale) + static_cast<double>(scaleinc));
        if (img->scale < 0.0f || img->scale > 2.0f)
            scaleinc = -scaleinc;
        img->render();
        Flip(-1);
    }
}
