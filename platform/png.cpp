// The PNG decoder, over libpng.
//
// libpng reports errors by longjmp to the setjmp in DecodeAll. Only libpng's
// own frames and our callbacks, which hold no objects with destructors, lie
// between the two, so the jump skips no destructor; everything that must be
// released lives in LoadPng's frame and is released by its owners.
#include "pixmap.h"

#include <png.h>

#include <cstring>
#include <string>

namespace
{

struct PngInput {
    TStream* stream = nullptr;
    png_infop info = nullptr;
    std::string message; // libpng's reason, when it gives up
};

// Frees what png_create_read_struct and png_create_info_struct made, and
// with them the rows that png_read_png allocated.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Streams may give fewer bytes than asked before their end.
std::size_t ReadFull(TStream& stream, void* buf, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const std::size_t n = stream.Read(static_cast<unsigned char*>(buf) + done, count - done);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

[[noreturn]] void OnError(png_structp png, png_const_charp message)
{
    static_cast<PngInput*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

// Warnings (odd ancillary chunks, colour profiles) do not stop the picture.
void OnWarning(png_structp, png_const_charp) { }

void ReadFromStream(png_structp png, png_bytep data, size_t length)
{
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    // The header has been read by the time libpng asks for the next chunk,
    // and the rows are allocated only later: refusing here keeps a lying
    // header from costing memory.
    const std::int64_t width = png_get_image_width(png, input->info);
    const std::int64_t height = png_get_image_height(png, input->info);
    if (width * height > MaxPixmapPixels)
        png_error(png, "picture too large");
    if (ReadFull(*input->stream, data, length) != length)
        png_error(png, "unexpected end of the PNG data");
}

bool DecodeAll(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Pictures without alpha come out opaque; EXPAND turns palettes and tRNS
    // into alpha, grey and low bit depths into 8-bit channels.
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_read_png(png, info, PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_GRAY_TO_RGB, nullptr);
    return true;
}

} // namespace

bool IsPng(TStream& stream)
{
    png_byte signature[8];
    return ReadFull(stream, signature, sizeof signature) == sizeof signature && png_sig_cmp(signature, 0, 8) == 0;
}

Ref<TPixmap> LoadPng(TStream& stream, const std::string& url)
{
    if (!IsPng(stream)) {
        SetLoadError(url + ": not a PNG picture");
        return nullptr;
    }

    PngInput input;
    input.stream = &stream;
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, OnError, OnWarning);
    if (reader.png)
        reader.info = png_create_info_struct(reader.png);
    if (!reader.info) {
        SetLoadError(url + ": out of memory");
        return nullptr;
    }
    input.info = reader.info;
    png_set_read_fn(reader.png, &input, ReadFromStream);
    png_set_sig_bytes(reader.png, 8);

    if (!DecodeAll(reader.png, reader.info)) {
        SetLoadError(url + ": " + input.message);
        return nullptr;
    }

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colourType = 0;
    png_get_IHDR(reader.png, reader.info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);
    const png_bytepp rows = png_get_rows(reader.png, reader.info);
    if (depth != 8 || colourType != PNG_COLOR_TYPE_RGB_ALPHA || png_get_rowbytes(reader.png, reader.info) != width * 4
        || !rows) {
        SetLoadError(url + ": the PNG decoder did not give 8-bit RGBA");
        return nullptr;
    }

    Ref<TPixmap> pixmap = CreatePixmap(static_cast<int>(width), static_cast<int>(height), PixelFormat::RGBA8888);
    if (!pixmap) {
        SetLoadError(url + ": " + LoadError());
        return nullptr;
    }
    for (png_uint_32 y = 0; y < height; ++y)
        std::memcpy(pixmap->Row(static_cast<int>(y)), rows[y], static_cast<std::size_t>(width) * 4);
    return pixmap;
}
