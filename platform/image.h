// Images: pictures ready for drawing.
//
// An image is a pixmap plus image flags. Its texture is made at its first
// DrawImage (by the drawing module), from the pixels as they are then, padded
// to the smallest powers of two that hold the image (at least 1).
//
// Image flags:
//   MASKEDIMAGE    1  in a picture without alpha, pixels of the mask colour
//                     (black) become transparent; a picture with alpha keeps it
//   FILTEREDIMAGE  2  magnification is linear instead of nearest
//   MIPMAPPEDIMAGE 4  minification is trilinear over mipmaps instead of nearest
//   -1 stands for the automatic flags (AutoImageFlags, 3 from Graphics on).
#pragma once

#include "object.h"
#include "pixmap.h"

#include <string>

constexpr int MASKEDIMAGE = 1;
constexpr int FILTEREDIMAGE = 2;
constexpr int MIPMAPPEDIMAGE = 4;

struct GpuTexture; // the drawing backend's

class TImage : public TObject
{
public:
    int width = 0;
    int height = 0;
    int flags = 0;
    Ref<TPixmap> pixmap; // the pixels the texture is made from
    // The handle: the point of the image placed at the drawing position.
    float handleX = 0;
    float handleY = 0;

    Ref<GpuTexture> texture; // made at the first drawing
};

// Images from a picture file or a pixmap. Nothing on failure, with the reason
// in LoadError(). Masking a picture without alpha converts it into an RGBA
// copy; otherwise the image shares the pixmap.
Ref<TImage> LoadImage(const std::string& url, int flags = -1);
Ref<TImage> LoadImage(const Ref<TPixmap>& pixmap, int flags = -1);

void SetAutoImageFlags(int flags);
int AutoImageFlags();
