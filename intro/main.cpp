// Start-up and the show script.
#include "show.h"

#include "platform/app.h"
#include "platform/display.h"
#include "platform/end.h"
#include "platform/incbin.h"
#include "platform/input.h"
#include "platform/stream.h"
#include "platform/timing.h"

// Embeds the font, music and pictures in the program, loads them into globals that the scenes
// share, and plays the scenes one after another. StartUp has to run first, because the scenes draw
// with those globals on the display it opens. Each scene blocks, so the order of calls is the
// order of the show.
INCBIN(urma_ttf, "fonts/urma.TTF");
INCBIN(quillmaro_ogg, "music/quillmaro.ogg");
INCBIN(zibgraph_png, "logos/zibgraph.png");
INCBIN(music_png, "gfx/music.png");
INCBIN(prasvik_jpg, "gfx/prasvik.jpg");

Ref<TImageFont> urma;
Ref<TImageFont> smallerfont;
Ref<TSound> audio;
Ref<TImage> LogoImage;
Ref<TImage> Image;
std::string imageUrl = "incbin::../gfx/prasvik.jpg";
Ref<TPixmap> pixmap;
Ref<BigImage> img;
float scaleinc = 0.2f;

void StartUp()
{
    Graphics(800, 600, 32, 60, 0);

    // Registered before the loads below, which find the data by the same path after their incbin::
    // prefix.
    IncbinAdd("../fonts/urma.TTF", urma_ttf, INCBIN_SIZE(urma_ttf));
    IncbinAdd("../music/quillmaro.ogg", quillmaro_ogg, INCBIN_SIZE(quillmaro_ogg));
    IncbinAdd("../logos/zibgraph.png", zibgraph_png, INCBIN_SIZE(zibgraph_png));
    IncbinAdd("../gfx/music.png", music_png, INCBIN_SIZE(music_png));
    IncbinAdd("../gfx/prasvik.jpg", prasvik_jpg, INCBIN_SIZE(prasvik_jpg));

    // The media are ours and always load; should one not, the show ends
    // with the reason rather than fail later in a scene.
    urma = Required(LoadImageFont("Incbin::../fonts/urma.TTF", 130, 4));
    smallerfont = Required(LoadImageFont("Incbin::../fonts/urma.TTF", 40, 4));
    audio = Required(LoadSound("incbin::../music/quillmaro.ogg", 0));
    LogoImage = Required(LoadImage("incbin::../logos/zibgraph.png", -1));
    Image = Required(LoadImage("incbin::../gfx/music.png", -1));
    pixmap = Required(LoadPixmap(imageUrl));
    img = BigImage::create(pixmap);

    HideMouse();
}

int IntroMain()
{
    StartUp();

    // Tested once, before the first scene; a key held here makes RunApp end the process with
    // status 0.
    if (KeyDown(27))
        return 0;

    c64(MilliSecs());
    Face();
    two();
    three();
    four();
    // Each call reads the clock afresh, so four runs of 5000 ms give about 20 seconds.
    alien(MilliSecs());
    alien(MilliSecs());
    alien(MilliSecs());
    alien(MilliSecs());
    Flip(-1);
    End();
}
