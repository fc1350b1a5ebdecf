// Images: a pixmap and its flags; the texture comes later, from the drawing module.
#include "image.h"

#include <atomic>

namespace
{

// Starts at 1 | 2 = 3. Atomic, so one thread may set the flags while another reads them without a
// lock.
std::atomic<int> autoImageFlags { MASKEDIMAGE | FILTEREDIMAGE };

// The mask as alpha: an RGBA copy in which exactly black is transparent.
Ref<TPixmap> MaskBlack(const TPixmap& rgb)
{
    Ref<TPixmap> masked = CreatePixmap(rgb.width, rgb.height, PixelFormat::RGBA8888);
    if (!masked)
        return nullptr;
    for (int y = 0; y < rgb.height; ++y) {
        const std::uint8_t* from = rgb.Row(y);
        std::uint8_t* to = masked->Row(y);
        for (int x = 0; x < rgb.width; ++x, from += 3, to += 4) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            // The OR is zero only when all three bytes are, so (0,0,0) gets alpha 0 while (0,0,1)
            // stays fully opaque.
            to[3] = (from[0] | from[1] | from[2]) ? 255 : 0;
        }
    }
    return masked;
}

} // namespace

void SetAutoImageFlags(int flags)
{
    autoImageFlags = flags;
}

int AutoImageFlags()
{
    return autoImageFlags;
}

Ref<TImage> LoadImage(const std::string& url, int flags)
{
    const Ref<TPixmap> pixmap = LoadPixmap(url);
    if (!pixmap)
        return nullptr;
    return LoadImage(pixmap, flags);
}

Ref<TImage> LoadImage(const Ref<TPixmap>& pixmap, int flags)
{
    if (!pixmap) {
        SetLoadError("LoadImage: no pixmap");
        return nullptr;
    }
    // Resolved before the mask test: -1 has all its bits set and would otherwise read as every
    // flag at once.
    if (flags == -1)
        flags = AutoImageFlags();

    // The caller's pixmap is shared unless masking swaps in a copy, so its own pixels are never
    // written here.
    Ref<TPixmap> pixels = pixmap;
    if ((flags & MASKEDIMAGE) && !pixmap->HasAlpha()) {
        pixels = MaskBlack(*pixmap);
        if (!pixels)
            return nullptr;
    }
    auto image = std::make_shared<TImage>();
    image->width = pixels->width;
    image->height = pixels->height;
    image->flags = flags;
    image->pixmap = std::move(pixels);
    return image;
}
