/*
 * Cuts a pixmap into tiles and draws them so that they turn and scale as one rigid picture.
 * Creation fills the fragment list once, keeping each tile's corner as an angle and distance from
 * the picture's centre. Rendering then hands the same scale, centre and rotation to every tile,
 * which works out its own screen place.
 */
#include "bigimage.h"

#include "platform/display.h"
#include "platform/draw.h"
#include "platform/maths.h"

Ref<ImageFragment> ImageFragment::create(const Ref<TPixmap>& source, float x, float y, int w, int h)
{
    auto f = std::make_shared<ImageFragment>();
    const int wx = static_cast<int>(x);
    const int wy = static_cast<int>(y);
    f->image = LoadImage(PixmapWindow(source, wx, wy, w, h), FILTEREDIMAGE);
    const double dx = source->width * 0.5 - x;
    const double dy = source->height * 0.5 - y;
    // Subtracting 180 turns corner-to-centre into centre-to-corner: for the first tile of a 512 x
    // 512 picture, 45 becomes -135, with distance about 362.
    f->angle = ATan2(dy, dx) - 180.0;
    f->distance = Sqr(dx * dx + dy * dy);
    return f;
}

void ImageFragment::render(float scale, float centerX, float centerY, float rotation)
{
    SetRotation(rotation);
    SetScale(scale, scale);
    const double r = distance * scale;
    const double px = centerX + Cos(rotation + angle) * r;
    const double py = centerY + Sin(rotation + angle) * r;
    DrawImage(image, static_cast<float>(px), static_cast<float>(py), 0);
}

Ref<BigImage> BigImage::create(const Ref<TPixmap>& pixmap)
{
    auto b = std::make_shared<BigImage>();
    b->source = pixmap;
    b->fragments = CreateList();
    b->load();
    return b;
}

void BigImage::load()
{
    // An empty picture gives no tiles rather than tiles of width or height 0.
    if (!source || source->width < 1 || source->height < 1)
        return;
    int x = 0;
    int y = 0;
    for (;;) {
        int w = 256;
        if (source->width - x < 256)
            w = source->width - x;
        int h = 256;
        if (source->height - y < 256)
            h = source->height - y;
        ListAddLast(fragments, ImageFragment::create(source, static_cast<float>(x), static_cast<float>(y), w, h));
        x += 256;
        // Testing with >= ends a 512-wide row after two tiles, before a third of width 0.
        if (x >= source->width) {
            x = 0;
            y += 256;
            if (y >= source->height)
                break;
        }
    }
}

void BigImage::render()
{
    SetOrigin(static_cast<float>(GraphicsWidth() * 0.5), static_cast<float>(GraphicsHeight() * 0.5));
    ForEachIn<ImageFragment>(*fragments, [&](ImageFragment& f) { f.render(scale, centerX, centerY, rotation); });
    // Later drawing would otherwise stay shifted by half the screen.
    SetOrigin(0, 0);
}
