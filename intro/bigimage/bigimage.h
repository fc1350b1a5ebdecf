// A large picture held as tiles of at most 256 x 256 pixels, each its own
// image, drawn turned and scaled about the screen centre as one picture.
#pragma once

#include "platform/image.h"
#include "platform/list.h"
#include "platform/pixmap.h"

// One tile: its image and the polar place of its top-left corner as seen
// from the picture's centre.
class ImageFragment : public TObject
{
public:
    Ref<TImage> image; // a window onto the picture's pixmap, handle top-left
    double angle = 0.0; // degrees, in (-360, 0]
    double distance = 0.0; // pixels

    static Ref<ImageFragment> create(const Ref<TPixmap>& source, float x, float y, int w, int h);
    virtual void render(float scale, float centerX, float centerY, float rotation);
};

class BigImage : public TObject
{
public:
    // Declared source first so that fragments is released before it.
    Ref<TPixmap> source;
    Ref<TList> fragments; // row by row from the top, each row left to right
    float scale = 1.0f;
    float centerX = 0.0f; // picture centre, pixels from the screen centre
    float centerY = 0.0f;
    float rotation = 0.0f; // degrees, clockwise, never wrapped

    static Ref<BigImage> create(const Ref<TPixmap>& pixmap);
    virtual void load();
    virtual void render();
};
