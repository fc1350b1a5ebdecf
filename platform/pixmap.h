// Pixmaps: pictures in memory, and the picture decoders.
//
// A pixmap is width x height pixels of 8-bit channels, rows pitch bytes
// apart, top row first. LoadPixmap tries the decoders in turn (PNG, then
// JPEG): PNG gives RGBA8888 (16-bit channels stripped to 8, palettes and grey
// expanded, alpha kept or made opaque), JPEG gives RGB888.
#pragma once

#include "object.h"
#include "stream.h"

#include <cstdint>
#include <string>
#include <vector>

enum class PixelFormat { RGB888, RGBA8888 };

inline int BytesPerPixel(PixelFormat format)
{
    return format == PixelFormat::RGBA8888 ? 4 : 3;
}

class TPixmap : public TObject
{
public:
    int width = 0;
    int height = 0;
    int pitch = 0; // bytes from one row to the next
    PixelFormat format = PixelFormat::RGBA8888;
    std::uint8_t* pixels = nullptr; // first byte of the top-left pixel

    bool HasAlpha() const { return format == PixelFormat::RGBA8888; }
    std::uint8_t* Row(int y) const { return pixels + static_cast<std::ptrdiff_t>(y) * pitch; }

    std::vector<std::uint8_t> storage; // the pixels, unless this is a window
};

// The most pixels a pixmap may have; larger pictures are refused before any
// allocation, so that a broken header cannot ask for gigabytes.
constexpr std::int64_t MaxPixmapPixels = std::int64_t { 1 } << 28;

// A new pixmap, all bytes 0, pitch width * BytesPerPixel(format). Nothing,
// with the reason in LoadError(), for a negative size or one over MaxPixmapPixels.
Ref<TPixmap> CreatePixmap(int width, int height, PixelFormat format);

// Decodes the picture at url (or in stream); nothing when no decoder accepts
// it or the bytes are broken, with the reason in LoadError().
Ref<TPixmap> LoadPixmap(const std::string& url);
Ref<TPixmap> LoadPixmap(TStream& stream, const std::string& url);

// A w x h pixmap whose pixels are those of pixmap from (x, y) on, shared and
// not copied. It holds no reference to pixmap: pixmap must outlive it. The
// rectangle must lie inside pixmap; otherwise (or for no pixmap) the result
// is nothing, with the reason in LoadError().
Ref<TPixmap> PixmapWindow(const Ref<TPixmap>& pixmap, int x, int y, int w, int h);

// The decoders behind LoadPixmap, each reading from the stream's position.
// IsPng and IsJpeg read the first bytes and tell whether they start the
// format. LoadPng and LoadJpeg decode the whole picture, or give nothing with
// "<url>: <reason>" in LoadError().
bool IsPng(TStream& stream);
bool IsJpeg(TStream& stream);
Ref<TPixmap> LoadPng(TStream& stream, const std::string& url);
Ref<TPixmap> LoadJpeg(TStream& stream, const std::string& url);
