// The show's globals and scenes.
#pragma once

#include "bigimage/bigimage.h"
#include "platform/draw.h"
#include "platform/font.h"
#include "platform/image.h"
#include "platform/pixmap.h"
#include "platform/sound.h"

#include <string>

// Loaded once by the start-up and held until the process ends.
extern Ref<TImageFont> urma; // the font at 130 pixels
extern Ref<TImageFont> smallerfont; // the font at 40 pixels
extern Ref<TSound> audio; // the music, playing once when started
extern Ref<TImage> LogoImage; // 612 x 160
extern Ref<TImage> Image; // 325 x 322
extern std::string imageUrl;
extern Ref<TPixmap> pixmap; // the JPEG picture, shared with img
extern Ref<BigImage> img;
extern float scaleinc; // scale step of the turning picture

// Start-up: display, embedded files, loads. The script follows in IntroMain.
void StartUp();

// The scenes, in the order of the show. Each blocks until it ends.
void c64(int start); // raster bars until start + 7000 ms
void Face(); // the picture uncovered row by row; starts the music
void two(); // the white bar slides down, the logo drops in
void three(); // the scroll text
void four(); // the credits
void alien(int start); // the turning picture, until start + 5000 ms

// The scroll text of three().
extern const std::string scrollText;
