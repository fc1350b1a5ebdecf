// intro-capture: the show through the same OpenGL path, with a virtual clock,
// its presentations written as PNG files and its sound as a WAV file.
//
//   intro-capture [--frames LIST] [--out DIR] [--wav FILE] [--escape]
//
// LIST: presentation numbers and ranges, e.g. 1,2,420-425; each is written as
// DIR/NNNNNN.png (800 x 600 RGB, what that presentation shows). --wav writes
// the mixer's output, 16-bit stereo 44,100 Hz, 735 sample frames per
// presentation. --escape holds Escape down. At the end one line reports the
// presentations and the exit status, which is the show's.
#include "platform/app.h"
#include "platform/display.h"
#include "platform/end.h"
#include "platform/input.h"
#include "platform/seam.h"
#include "platform/sound.h"

#include <png.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

constexpr int frameSamples = MIXER_RATE / 60; // 735 sample frames per presentation

// Both ends are included; a single number is stored with first equal to last.
struct Range {
    int first, last;
};

// With no frames listed no PNG is written, and an empty wav means no sound file.
struct Options {
    std::vector<Range> frames;
    std::string out = ".";
    std::string wav;
    bool escape = false;
};

Options options;
std::FILE* wavFile = nullptr;
// Sample bytes written so far, without the header; FinishWav puts this into the header's size
// fields.
std::uint32_t wavBytes = 0;
std::vector<std::int16_t> mixBuffer(static_cast<std::size_t>(frameSamples) * MIXER_CHANNELS);

bool ParseNumber(const std::string& text, int& value)
{
    // Nine digits at most keep the value below the limit of int, so stoi cannot throw. Signs and
    // spaces are refused here, and 0 by the return below, as presentations count from 1.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoi(text);
    return value >= 1;
}

bool ParseFrames(const std::string& list, std::vector<Range>& frames)
{
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
        // For "1,2,420-425" the items are "1", "2" and "420-425". An empty list or a trailing
        // comma yields an empty item, which ParseNumber refuses.
        const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t dash = item.find('-');
        Range range {};
        if (dash == std::string::npos) {
            if (!ParseNumber(item, range.first))
                return false;
            range.last = range.first;
        } else if (!ParseNumber(item.substr(0, dash), range.first) || !ParseNumber(item.substr(dash + 1), range.last)
            || range.last < range.first) {
            return false;
        }
        frames.push_back(range);
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

bool Parse(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but comes last fails its condition and ends in the final
        // else, as an unknown argument does.
        const bool hasValue = i + 1 < argc;
        if (arg == "--escape") {
            options.escape = true;
        } else if (arg == "--frames" && hasValue) {
            // Ranges are appended, so a repeated --frames adds to the earlier list, while a
            // repeated --out or --wav replaces the earlier value.
            if (!ParseFrames(argv[++i], options.frames))
                return false;
        } else if (arg == "--out" && hasValue) {
            options.out = argv[++i];
        } else if (arg == "--wav" && hasValue) {
            options.wav = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

bool Listed(int frame)
{
    for (const Range& range : options.frames)
        if (frame >= range.first && frame <= range.last)
            return true;
    return false;
}

struct FileCloser {
    std::FILE* file;
    ~FileCloser()
    {
        if (file)
            std::fclose(file);
    }
};

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // info is still null if creating it failed, and then a null pointer is passed in place of its
    // address.
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

std::string WritePng(const std::string& path, const std::vector<std::uint8_t>& rgb, int width, int height)
{
    // Declared before the writer, so on each return the libpng structures are destroyed first and
    // the file is closed after them.
    FileCloser file { std::fopen(path.c_str(), "wb") };
    if (!file.file)
        return std::strerror(errno);
    PngWriter writer;
    // With no error handlers given, libpng reports a failure by jumping to the setjmp below, which
    // must therefore be set before the calls that write.
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!writer.png)
        return "libpng could not start";
    writer.info = png_create_info_struct(writer.png);
    if (!writer.info)
        return "libpng could not start";
    // Built before setjmp, so a jump back does not skip its construction. Rows are packed without
    // padding: at width 800, row 1 begins at byte 2400.
    std::vector<png_const_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[y] = rgb.data() + static_cast<std::size_t>(y) * width * 3;
    if (setjmp(png_jmpbuf(writer.png)))
        return "libpng failed to write it";
    png_init_io(writer.png, file.file);
    // Frames are written by the hundred: speed matters more than size here.
    png_set_compression_level(writer.png, 1);
    png_set_IHDR(writer.png, writer.info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer.png, writer.info);
    png_write_rows(writer.png, const_cast<png_bytepp>(rows.data()), static_cast<png_uint_32>(height));
    png_write_end(writer.png, nullptr);
    // Buffered output may fail only when it reaches the disk. Flushing here lets that be reported,
    // as the closer ignores the result of fclose.
    if (std::fflush(file.file) != 0)
        return std::strerror(errno);
    return {};
}

// Writes the low byte first on any host: 735 is 0x02DF, so two bytes come out as DF 02.
void PutLE(std::uint8_t* at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Called twice: with 0 at the start, to take up the 44 bytes before the samples, and with the real
// size at the end. It seeks to the start, so a later call overwrites the header in place.
void WriteWavHeader(std::uint32_t dataBytes)
{
    std::uint8_t header[44] = { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' };
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
    PutLE(header + 4, 36 + dataBytes, 4);
    PutLE(header + 16, 16, 4);
    PutLE(header + 20, 1, 2); // PCM
    PutLE(header + 22, MIXER_CHANNELS, 2);
    PutLE(header + 24, MIXER_RATE, 4);
    // Bytes per second: 44100 * 2 channels * 2 bytes = 176400. The next field is the size of one
    // frame, 4 bytes.
    PutLE(header + 28, MIXER_RATE * MIXER_CHANNELS * 2, 4);
    PutLE(header + 32, MIXER_CHANNELS * 2, 2);
    PutLE(header + 34, 16, 2);
    std::memcpy(header + 36, "data", 4);
    PutLE(header + 40, dataBytes, 4);
    std::fseek(wavFile, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof header, wavFile);
}

void OnPresent(int frame)
{
    if (wavFile) {
        // Mixed at each presentation, listed or not, so the sound keeps step with the virtual
        // clock and the file has no gaps.
        MixAudio(mixBuffer.data(), frameSamples);
        std::uint8_t bytes[frameSamples * MIXER_CHANNELS * 2];
        // Going through uint16_t keeps the bit pattern of negative samples: -2 becomes 0xFFFE and
        // is stored as FE FF.
        for (std::size_t i = 0; i < mixBuffer.size(); ++i)
            PutLE(bytes + 2 * i, static_cast<std::uint16_t>(mixBuffer[i]), 2);
        if (std::fwrite(bytes, 1, sizeof bytes, wavFile) != sizeof bytes)
            Fatal("intro-capture: cannot write " + options.wav + ": " + std::strerror(errno));
        wavBytes += sizeof bytes;
    }
    if (Listed(frame)) {
        char name[16];
        // Frame 421 gives 000421.png. The buffer also has room for numbers longer than six digits.
        std::snprintf(name, sizeof name, "%06d.png", frame);
        const std::string path = (std::filesystem::path(options.out) / name).string();
        const std::string failed = WritePng(path, ReadBackBuffer(), GraphicsWidth(), GraphicsHeight());
        if (!failed.empty())
            Fatal("intro-capture: cannot write " + path + ": " + failed);
    }
}

// The WAV file's sizes are known only now.
void FinishWav()
{
    // Does nothing without --wav. Clearing wavFile after closing makes a second call harmless and
    // stops OnPresent from writing to a closed file.
    if (!wavFile)
        return;
    WriteWavHeader(wavBytes);
    std::fclose(wavFile);
    wavFile = nullptr;
}

// Runs as the process exits, after the end hooks, with the show's status.
[[noreturn]] void Report(int status)
{
    std::printf("presented %d frames, exit status %d\n", PresentedFrames(), status);
    std::fflush(stdout);
    std::exit(status);
}

} // namespace

int main(int argc, char** argv)
{
    if (!Parse(argc, argv)) {
        std::fprintf(stderr,
            "usage: intro-capture [--frames LIST] [--out DIR] [--wav FILE] [--escape]\n"
            "  LIST: frame numbers from 1 and ranges, e.g. 1,2,420-425\n");
        return 2;
    }
    // The directory is made only when pictures are wanted; one that already exists is not an
    // error.
    if (!options.frames.empty()) {
        std::error_code error;
        std::filesystem::create_directories(options.out, error);
        if (error) {
            std::fprintf(stderr, "intro-capture: cannot make %s: %s\n", options.out.c_str(), error.message().c_str());
            return 2;
        }
    }
    if (!options.wav.empty()) {
        wavFile = std::fopen(options.wav.c_str(), "wb");
        if (!wavFile) {
            std::fprintf(stderr, "intro-capture: cannot write %s: %s\n", options.wav.c_str(), std::strerror(errno));
            return 2;
        }
        // Leaves the file position just past the header, where OnPresent appends its samples.
        WriteWavHeader(0);
    }

    CaptureMode mode;
    mode.on = true;
    mode.onPresent = OnPresent;
    if (options.escape)
        mode.keysDown = { KEY_ESCAPE };
    // The capture mode, the end hook and the exit function are all set before RunApp, so they are
    // in place from the first presentation on.
    SetCaptureMode(std::move(mode));
    OnEnd(FinishWav);
    // The line needs the exit status, which only the exit itself is given.
    SetExitFunction(Report);
    RunApp();
}
