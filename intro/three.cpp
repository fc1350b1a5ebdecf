// The scroll text across the white bar, in the large font.
#include "show.h"

#include "platform/display.h"

static std::string Spaces(int n)
{
    return std::string(static_cast<std::size_t>(n), ' ');
}

// The font has no glyph for TAB: those characters draw nothing and take no width.
const std::string scrollText = Spaces(20) + "presents" + Spaces(11) + "*Quillmaro*" + "\t\t" + Spaces(11)
    + "Released 26.03.06" + "\t" + Spaces(11) + "for" + Spaces(11) + "Kelverstrand 4." + "\t" + Spaces(11)
    + "Support the Mac Scene, produce Mac demos!";

void three()
{
    float scrollX = 640.0f;
    SetImageFont(urma);
    int frameCount = 0;
    while (frameCount <= 2700) {
        Cls();
        SetColor(255, 255, 255);
        DrawRect(0, 470, 800, 100);
        DrawImage(LogoImage, 100, 25, 0);
        SetColor(0, 0, 0);
        DrawText(scrollText, scrollX, 480);
        scrollX -= 4.0f;
        if (scrollX < static_cast<float>(-TextWidth(scrollText)))
            scrollX = 640.0f;
        frameCount += 1;
        Flip(-1);
    }
}
