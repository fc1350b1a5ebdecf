#include "sound.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{

std::atomic<int> decoderSetting { 0 };

// Longer tracks are split among decoders; for short ones the threads cost more than they save.
constexpr double parallelSeconds = 4.0;
constexpr int maxDecoders = 16;
// A Vorbis packet takes at least a byte of the file and decodes to at most
// 4096 sample frames, so a track claiming more than this per byte lies.
constexpr std::int64_t maxFramesPerByte = 8192;
constexpr std::int64_t maxSamples = std::int64_t { 1 } << 28; // 512 MiB of samples

// vorbisfile reads through the platform's stream.
std::size_t ReadCb(void* ptr, std::size_t size, std::size_t nmemb, void* source)
{
    if (size == 0)
        return 0;
    return static_cast<TStream*>(source)->Read(ptr, size * nmemb) / size;
}

int SeekCb(void* source, ogg_int64_t offset, int whence)
{
    auto* s = static_cast<TStream*>(source);
    std::int64_t base = 0;
    if (whence == SEEK_CUR)
        base = s->Pos();
    else if (whence == SEEK_END)
        base = s->Size();
    else if (whence != SEEK_SET)
        return -1;
    if (offset > INT64_MAX - base)
        return -1;
    return s->Seek(base + offset) ? 0 : -1;
}

// The stream's Ref closes it.
int CloseCb(void*)
{
    return 0;
}

long TellCb(void* source)
{
    return static_cast<long>(static_cast<TStream*>(source)->Pos());
}

constexpr ov_callbacks streamCallbacks { ReadCb, SeekCb, CloseCb, TellCb };

std::string Reason(long err)
{
    switch (err) {
    case OV_EREAD:
        return "read error";
    case OV_ENOTVORBIS:
        return "not an Ogg Vorbis file";
    case OV_EVERSION:
        return "unsupported Vorbis version";
    case OV_EBADHEADER:
        return "damaged Vorbis header";
    case OV_EFAULT:
        return "internal decoder fault";
    case OV_HOLE:
        return "damaged data (a hole in the stream)";
    case OV_EBADLINK:
        return "damaged data (a bad link in the stream)";
    case OV_EINVAL:
        return "the stream cannot be measured";
    case OV_ENOSEEK:
        return "the stream cannot be sought";
    default:
        return "decoder error " + std::to_string(err);
    }
}

// One decoder over the track's bytes; cleared on every way out.
class VorbisFile
{
public:
    explicit VorbisFile(const void* bytes, std::size_t length)
        : stream_(CreateMemoryStream(bytes, length))
    {
        err_ = ov_open_callbacks(stream_.get(), &vf_, nullptr, 0, streamCallbacks);
        open_ = err_ == 0;
    }
    ~VorbisFile()
    {
        if (open_)
            ov_clear(&vf_);
    }
    VorbisFile(const VorbisFile&) = delete;
    VorbisFile& operator=(const VorbisFile&) = delete;

    int OpenError() const { return err_; }
    OggVorbis_File* Get() { return &vf_; }

private:
    Ref<TStream> stream_;
    OggVorbis_File vf_ {};
    bool open_ = false;
    int err_ = 0;
};

// Fills out with frames sample frames from where vf stands; an error's reason, or nothing.
std::optional<std::string> DecodeInto(
    OggVorbis_File* vf, std::int16_t* out, std::int64_t frames, int channels, std::int64_t firstFrame)
{
    const int bigEndian = std::endian::native == std::endian::big ? 1 : 0;
    const std::int64_t frameBytes = 2 * channels;
    std::int64_t done = 0; // bytes
    const std::int64_t total = frames * frameBytes;
    auto* dst = reinterpret_cast<char*>(out);
    while (done < total) {
        const int ask = static_cast<int>(std::min<std::int64_t>(total - done, INT_MAX / 2));
        int link = 0;
        const long got = ov_read(vf, dst + done, ask, bigEndian, 2, 1, &link);
        if (got < 0)
            return Reason(got) + " at sample frame " + std::to_string(firstFrame + done / frameBytes);
        if (got == 0)
            return "truncated: the data ends at sample frame " + std::to_string(firstFrame + done / frameBytes) + " of "
                + std::to_string(firstFrame + frames);
        done += got;
    }
    return std::nullopt;
}

struct SyncOwner {
    ogg_sync_state sync;
    SyncOwner() { ogg_sync_init(&sync); }
    ~SyncOwner() { ogg_sync_clear(&sync); }
};

// Walks every Ogg page before vorbisfile sees any. vorbisfile takes a file
// cut at a page boundary for a shorter track, and libogg can be driven out
// of bounds when seeking through pages of interleaved or half-made streams;
// so a track is one logical stream after another, each a run of intact pages
// numbered without gaps from its first page to its end-of-stream page.
std::optional<std::string> CheckPages(const unsigned char* bytes, std::size_t length)
{
    if (length < 4 || std::memcmp(bytes, "OggS", 4) != 0)
        return "not an Ogg Vorbis file";
    constexpr std::size_t chunk = 65536;
    SyncOwner owner;
    std::size_t fed = 0;
    std::int64_t at = 0; // byte offset of the next page
    bool inStream = false;
    long serial = 0;
    long pageNo = 0;
    for (;;) {
        ogg_page page;
        const long r = ogg_sync_pageseek(&owner.sync, &page);
        if (r == 0) {
            if (fed == length)
                break;
            const std::size_t n = std::min(chunk, length - fed);
            char* buf = ogg_sync_buffer(&owner.sync, static_cast<long>(n));
            if (!buf)
                return "out of memory";
            std::memcpy(buf, bytes + fed, n);
            ogg_sync_wrote(&owner.sync, static_cast<long>(n));
            fed += n;
            continue;
        }
        const std::string where = " at byte " + std::to_string(at);
        if (r < 0)
            return "damaged data" + where + " (not an intact Ogg page)";
        at += r;
        if (ogg_page_bos(&page)) {
            if (inStream)
                return "damaged data" + where + " (a stream begins inside another)";
            inStream = true;
            serial = ogg_page_serialno(&page);
        } else if (!inStream) {
            return "damaged data" + where + " (a page outside any stream)";
        } else if (ogg_page_serialno(&page) != serial) {
            return "damaged data" + where + " (pages of two streams interleaved)";
        } else if (ogg_page_pageno(&page) != ((pageNo + 1) & 0xFFFFFFFF)) {
            return "damaged data" + where + " (a page is missing)";
        }
        pageNo = ogg_page_pageno(&page);
        if (ogg_page_eos(&page))
            inStream = false;
    }
    if (inStream)
        return "truncated: the last Ogg page does not end the stream";
    return std::nullopt;
}

struct Segment {
    std::int64_t first = 0, frames = 0;
    std::optional<std::string> error;
};

// A decoder of its own for one segment: sample-exact seek to its first frame, then decode.
void DecodeSegment(const void* bytes, std::size_t length, std::int16_t* samples, int channels, Segment& seg)
{
    VorbisFile file(bytes, length);
    if (file.OpenError() != 0) {
        seg.error = Reason(file.OpenError());
        return;
    }
    if (const int err = ov_pcm_seek(file.Get(), seg.first)) {
        seg.error = Reason(err) + " when seeking to sample frame " + std::to_string(seg.first);
        return;
    }
    seg.error = DecodeInto(file.Get(), samples + seg.first * channels, seg.frames, channels, seg.first);
}

// Bytes embedded in the executable (or a library) lie in a read-only segment
// of its file: once decoded, the track's compressed bytes are left to the
// page cache, as a file read into a buffer and then freed would be, and come
// back from it if read again. Bytes anywhere else are not touched.
void ReleaseIfMappedReadOnly(const void* bytes, std::size_t length)
{
    struct Range {
        std::uintptr_t begin, end;
        bool readOnly = false;
    } range { reinterpret_cast<std::uintptr_t>(bytes), reinterpret_cast<std::uintptr_t>(bytes) + length };
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* r = static_cast<Range*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                const std::uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
                if (ph.p_type == PT_LOAD && !(ph.p_flags & PF_W) && r->begin >= begin
                    && r->end <= begin + ph.p_filesz) {
                    r->readOnly = true;
                    return 1;
                }
            }
            return 0;
        },
        &range);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (range.begin + page - 1) & ~(page - 1), last = range.end & ~(page - 1);
    if (range.readOnly && last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

int DecodersFor(std::int64_t frames, int rate)
{
    const int setting = decoderSetting.load(std::memory_order_relaxed);
    int n = setting;
    if (setting <= 0) {
        if (static_cast<double>(frames) < parallelSeconds * rate)
            return 1;
        n = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, maxDecoders);
    }
    return static_cast<int>(std::clamp<std::int64_t>(n, 1, std::max<std::int64_t>(frames, 1)));
}

} // namespace

void* AllocateSampleMemory(std::size_t bytes)
{
    void* p = ::operator new(bytes);
    // Whole 2 MiB pages inside the block only: its edges may share pages with other allocations.
    constexpr std::uintptr_t hugePage = std::uintptr_t { 2 } << 20;
    if (bytes >= 2 * hugePage) {
        const auto start = reinterpret_cast<std::uintptr_t>(p);
        const std::uintptr_t first = (start + hugePage - 1) & ~(hugePage - 1);
        const std::uintptr_t last = (start + bytes) & ~(hugePage - 1);
        if (last > first)
            madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // advice only: fine if refused
    }
    return p;
}

void FreeSampleMemory(void* p) noexcept
{
    ::operator delete(p);
}

void SetSoundDecoders(int count)
{
    decoderSetting.store(std::max(count, 0), std::memory_order_relaxed);
}

Ref<TSound> LoadSound(const void* bytes, std::size_t length, const std::string& url, int flags)
{
    if (!bytes || length == 0) {
        SetLoadError(url + ": empty file, not an Ogg Vorbis file");
        return nullptr;
    }
    if (const auto bad = CheckPages(static_cast<const unsigned char*>(bytes), length)) {
        SetLoadError(url + ": " + *bad);
        return nullptr;
    }
    VorbisFile file(bytes, length);
    if (file.OpenError() != 0) {
        SetLoadError(url + ": " + Reason(file.OpenError()));
        return nullptr;
    }
    OggVorbis_File* vf = file.Get();
    const vorbis_info* info = ov_info(vf, 0);
    if (!info || info->channels < 1 || info->rate < 1 || info->rate > INT_MAX) {
        SetLoadError(url + ": damaged Vorbis header");
        return nullptr;
    }
    // One sample buffer holds the whole track, so every link must share its format.
    for (long link = 1; link < ov_streams(vf); ++link) {
        const vorbis_info* li = ov_info(vf, static_cast<int>(link));
        if (!li || li->channels != info->channels || li->rate != info->rate) {
            SetLoadError(url + ": chained streams of differing channels or rates are not supported");
            return nullptr;
        }
    }
    const std::int64_t frames = ov_pcm_total(vf, -1);
    if (frames < 0) {
        SetLoadError(url + ": the length cannot be read: " + Reason(frames));
        return nullptr;
    }
    const int channels = info->channels;
    if (frames > static_cast<std::int64_t>(length) * maxFramesPerByte || frames * channels > maxSamples) {
        SetLoadError(url + ": claims " + std::to_string(frames) + " sample frames, more than it can hold");
        return nullptr;
    }

    auto sound = std::make_shared<TSound>();
    sound->channels = channels;
    sound->rate = static_cast<int>(info->rate);
    sound->frames = frames;
    sound->loop = (flags & 1) != 0;
    sound->samples.resize(static_cast<std::size_t>(frames * channels));

    // Each segment is decoded by its own decoder into its own part of the
    // buffer. The first starts where the file opened; the others seek.
    const int n = DecodersFor(frames, sound->rate);
    std::vector<Segment> segs(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        segs[i].first = frames * i / n;
        segs[i].frames = frames * (i + 1) / n - segs[i].first;
    }
    std::vector<std::thread> workers;
    std::vector<int> unthreaded;
    for (int i = 1; i < n; ++i) {
        try {
            workers.emplace_back(DecodeSegment, bytes, length, sound->samples.data(), channels, std::ref(segs[i]));
        } catch (const std::system_error&) {
            unthreaded.push_back(i); // no thread to be had: decode it here
        }
    }
    segs[0].error = DecodeInto(vf, sound->samples.data(), segs[0].frames, channels, 0);
    for (int i : unthreaded)
        DecodeSegment(bytes, length, sound->samples.data(), channels, segs[i]);
    for (std::thread& t : workers)
        t.join();
    for (const Segment& s : segs) {
        if (s.error) {
            SetLoadError(url + ": " + *s.error);
            return nullptr;
        }
    }
    ReleaseIfMappedReadOnly(bytes, length);
    return sound;
}

Ref<TSound> LoadSound(const std::string& url, int flags)
{
    Ref<TStream> stream = OpenStream(url);
    if (!stream)
        return nullptr;
    const std::int64_t size = stream->Size();
    if (size <= 0) {
        SetLoadError(url + ": empty file, not an Ogg Vorbis file");
        return nullptr;
    }
    // Decoders read embedded bytes in place; other streams are read into memory first.
    if (const void* bytes = stream->Data())
        return LoadSound(bytes, static_cast<std::size_t>(size), url, flags);
    std::vector<unsigned char> copy(static_cast<std::size_t>(size));
    std::size_t got = 0;
    if (stream->Seek(0)) {
        while (got < copy.size()) {
            const std::size_t n = stream->Read(copy.data() + got, copy.size() - got);
            if (n == 0)
                break;
            got += n;
        }
    }
    if (got != copy.size()) {
        SetLoadError(url + ": could not read the whole file");
        return nullptr;
    }
    return LoadSound(copy.data(), copy.size(), url, flags);
}
