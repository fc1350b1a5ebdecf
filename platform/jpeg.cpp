// The JPEG decoder, over libjpeg.
//
// libjpeg reports errors through error_exit, which longjmps back to the
// setjmp in Guarded. Only libjpeg's frames, our callbacks and the small
// lambdas passed to Guarded lie between the two, none holding an object with
// a destructor; what must be released lives in LoadJpeg's frame.
#include "pixmap.h"

#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>
// jerror.h after jpeglib.h: it needs its types.
#include <jerror.h>

namespace
{

struct JpegErrors {
    jpeg_error_mgr pub; // first, so that cinfo->err leads back here
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnError(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    errors->pub.format_message(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// libjpeg only warns about damaged data and goes on, padding the picture
// with grey; a damaged picture is an error here, never half a picture.
void OnMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace output
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
        OnError(cinfo);
    default:
        break; // harmless: extra bytes between markers, unknown JFIF versions
    }
}

// A source over a stream that does not keep its bytes in memory.
struct StreamSource {
    jpeg_source_mgr pub; // first, so that cinfo->src leads back here
    TStream* stream = nullptr;
    JOCTET buffer[4096];
};

void NoOp(j_decompress_ptr) { }

boolean FillFromStream(j_decompress_ptr cinfo)
{
    auto* source = reinterpret_cast<StreamSource*>(cinfo->src);
    const std::size_t n = source->stream->Read(source->buffer, sizeof source->buffer);
    if (n > 0) {
        source->pub.next_input_byte = source->buffer;
        source->pub.bytes_in_buffer = n;
        return TRUE;
    }
    // As libjpeg's own sources do: warn, then feed an end marker. The
    // warning is fatal in OnMessage, so the marker is never decoded.
    static const JOCTET end[2] = { 0xFF, JPEG_EOI };
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source->pub.next_input_byte = end;
    source->pub.bytes_in_buffer = sizeof end;
    return TRUE;
}

void SkipInStream(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    auto* source = reinterpret_cast<StreamSource*>(cinfo->src);
    const auto wanted = static_cast<std::size_t>(count);
    if (wanted <= source->pub.bytes_in_buffer) {
        source->pub.next_input_byte += wanted;
        source->pub.bytes_in_buffer -= wanted;
        return;
    }
    const auto beyond = static_cast<std::int64_t>(wanted - source->pub.bytes_in_buffer);
    source->pub.bytes_in_buffer = 0;
    TStream& stream = *source->stream;
    if (!stream.Seek(stream.Pos() + beyond))
        stream.Seek(stream.Size()); // the next fill then finds the end and says so
}

// Owns the decompressor. jpeg_destroy_decompress is safe on the zeroed
// struct too, so it runs whether or not creation got through.
struct JpegDecoder {
    jpeg_decompress_struct cinfo {};
    JpegErrors errors {};
    StreamSource source {};
    ~JpegDecoder() { jpeg_destroy_decompress(&cinfo); }
};

template <class Step> bool Guarded(JpegDecoder& decoder, Step step)
{
    if (setjmp(decoder.errors.jump))
        return false;
    step();
    return true;
}

} // namespace

bool IsJpeg(TStream& stream)
{
    unsigned char soi[3];
    std::size_t got = 0;
    while (got < sizeof soi) {
        const std::size_t n = stream.Read(soi + got, sizeof soi - got);
        if (n == 0)
            break;
        got += n;
    }
    return got == sizeof soi && soi[0] == 0xFF && soi[1] == 0xD8 && soi[2] == 0xFF;
}

Ref<TPixmap> LoadJpeg(TStream& stream, const std::string& url)
{
    const std::int64_t start = stream.Pos();
    if (!IsJpeg(stream) || !stream.Seek(start)) {
        SetLoadError(url + ": not a JPEG picture");
        return nullptr;
    }

    JpegDecoder decoder;
    jpeg_decompress_struct& cinfo = decoder.cinfo;
    const auto fail = [&] {
        SetLoadError(url + ": " + decoder.errors.message);
        return nullptr;
    };
    cinfo.err = jpeg_std_error(&decoder.errors.pub);
    decoder.errors.pub.error_exit = OnError;
    decoder.errors.pub.emit_message = OnMessage;

    const bool headerRead = Guarded(decoder, [&] {
        jpeg_create_decompress(&cinfo);
        // Keeps libjpeg's own buffers (whole-picture coefficients of
        // progressive files) within reason whatever the header claims.
        cinfo.mem->max_memory_to_use = 1L << 30;
        if (const auto* bytes = static_cast<const unsigned char*>(stream.Data())) {
            // In memory already (the embedded files): decode in place.
            jpeg_mem_src(&cinfo, bytes + start, static_cast<unsigned long>(stream.Size() - start));
        } else {
            decoder.source.stream = &stream;
            decoder.source.pub.init_source = NoOp;
            decoder.source.pub.fill_input_buffer = FillFromStream;
            decoder.source.pub.skip_input_data = SkipInStream;
            decoder.source.pub.resync_to_restart = jpeg_resync_to_restart;
            decoder.source.pub.term_source = NoOp;
            cinfo.src = &decoder.source.pub;
        }
        jpeg_read_header(&cinfo, TRUE);
    });
    if (!headerRead)
        return fail();

    const std::int64_t pixels = static_cast<std::int64_t>(cinfo.image_width) * cinfo.image_height;
    if (pixels > MaxPixmapPixels) {
        SetLoadError(url + ": picture too large (" + std::to_string(cinfo.image_width) + "x"
            + std::to_string(cinfo.image_height) + ")");
        return nullptr;
    }
    // Arithmetic coding can make a few bytes claim any size of flat picture,
    // and no picture of ours uses it.
    if (cinfo.arith_code) {
        SetLoadError(url + ": arithmetic-coded JPEG is not supported");
        return nullptr;
    }
    // Huffman coding spends at least a bit on every block of every MCU (an
    // MCU covers 8 x 8 pixels times the largest sampling factors), so a few
    // bytes claiming a huge picture are refused before its pixels are made.
    const std::int64_t bytes = stream.Size() - start;
    const std::int64_t mcuPixels = 64 * cinfo.max_h_samp_factor * cinfo.max_v_samp_factor;
    if (pixels > bytes * 8 * mcuPixels) {
        SetLoadError(url + ": too little data for a " + std::to_string(cinfo.image_width) + "x"
            + std::to_string(cinfo.image_height) + " picture");
        return nullptr;
    }
    // Grey pictures come out as RGB too, so that every JPEG gives RGB888.
    cinfo.out_color_space = JCS_RGB;
    if (!Guarded(decoder, [&] { jpeg_start_decompress(&cinfo); }))
        return fail();
    if (cinfo.output_components != 3) {
        SetLoadError(url + ": the JPEG decoder did not give RGB");
        return nullptr;
    }

    Ref<TPixmap> pixmap = CreatePixmap(
        static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), PixelFormat::RGB888);
    if (!pixmap) {
        SetLoadError(url + ": " + LoadError());
        return nullptr;
    }
    TPixmap* target = pixmap.get();
    const bool decoded = Guarded(decoder, [&] {
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = target->Row(static_cast<int>(cinfo.output_scanline));
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
    });
    if (!decoded)
        return fail();
    return pixmap;
}
