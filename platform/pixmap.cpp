// Pixmaps, windows onto them, and the choice of decoder.
#include "pixmap.h"

#include <cstddef>
#include <cstdint>
#include <string>

Ref<TPixmap> CreatePixmap(int width, int height, PixelFormat format)
{
    if (width < 0 || height < 0) {
        SetLoadError("CreatePixmap: negative size " + std::to_string(width) + "x" + std::to_string(height));
        return nullptr;
    }
    // The cast makes the product 64-bit: 65536 x 65536 would wrap to 0 in 32 bits and pass as an
    // empty picture.
    if (static_cast<std::int64_t>(width) * height > MaxPixmapPixels) {
        SetLoadError("CreatePixmap: " + std::to_string(width) + "x" + std::to_string(height)
            + " is more pixels than a pixmap may have");
        return nullptr;
    }
    auto pixmap = std::make_shared<TPixmap>();
    pixmap->width = width;
    pixmap->height = height;
    pixmap->format = format;
    pixmap->pitch = width * BytesPerPixel(format);
    pixmap->storage.resize(static_cast<std::size_t>(pixmap->pitch) * static_cast<std::size_t>(height));
    // The pixels pointer aims into storage, so resizing storage later would leave it dangling.
    pixmap->pixels = pixmap->storage.data();
    return pixmap;
}

Ref<TPixmap> PixmapWindow(const Ref<TPixmap>& pixmap, int x, int y, int w, int h)
{
    if (!pixmap) {
        SetLoadError("PixmapWindow: no pixmap");
        return nullptr;
    }
    // Compared in 64 bits so that x + w cannot overflow into range.
    const bool inside = x >= 0 && y >= 0 && w >= 0 && h >= 0 && static_cast<std::int64_t>(x) + w <= pixmap->width
        && static_cast<std::int64_t>(y) + h <= pixmap->height;
    // A window of zero width or height passes too, even at the far edge where x equals the
    // parent's width.
    if (!inside) {
        SetLoadError("PixmapWindow: " + std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(x) + ","
            + std::to_string(y) + " is not inside the " + std::to_string(pixmap->width) + "x"
            + std::to_string(pixmap->height) + " pixmap");
        return nullptr;
    }
    auto window = std::make_shared<TPixmap>();
    window->width = w;
    window->height = h;
    window->format = pixmap->format;
    // Rows keep the parent's spacing, so Row() on the window skips the pixels outside it. At (10,
    // 2) in an RGB888 parent with pitch 300, the window starts at byte 2 * 300 + 10 * 3 = 630, and
    // its next row at 930.
    window->pitch = pixmap->pitch;
    // An empty parent may have no pixels at all; there is nothing to point into then.
    if (pixmap->pixels)
        window->pixels = pixmap->Row(y) + static_cast<std::ptrdiff_t>(x) * BytesPerPixel(pixmap->format);
    return window;
}

Ref<TPixmap> LoadPixmap(const std::string& url)
{
    const Ref<TStream> stream = OpenStream(url);
    if (!stream)
        return nullptr;
    return LoadPixmap(*stream, url);
}

Ref<TPixmap> LoadPixmap(TStream& stream, const std::string& url)
{
    struct Decoder {
        bool (*accepts)(TStream&);
        Ref<TPixmap> (*load)(TStream&, const std::string&);
    };
    static constexpr Decoder decoders[] = { { IsPng, LoadPng }, { IsJpeg, LoadJpeg } };

    // The picture may begin partway into the stream, so probes rewind to here and not to 0.
    const std::int64_t start = stream.Pos();
    for (const Decoder& decoder : decoders) {
        const bool accepted = decoder.accepts(stream);
        // Rewinding comes before the verdict is used: a refused probe must not shift the next one,
        // and LoadPng checks the signature again from the first byte.
        if (!stream.Seek(start)) {
            SetLoadError(url + ": cannot rewind the stream");
            return nullptr;
        }
        // The first decoder to accept has the final word; if its load fails, no other is tried.
        if (accepted)
            return decoder.load(stream, url);
    }
    SetLoadError(url + ": not a PNG or JPEG picture");
    return nullptr;
}
