// A stream that is not over memory (Data() is nothing), giving at most chunk
// bytes a read, as a file or a socket might; bytes past readable read as the
// end, so a stream can also stop short of its stated size.
#pragma once

#include "platform/stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

class ChunkedStream final : public TStream
{
public:
    ChunkedStream(std::vector<unsigned char> bytes, std::size_t chunk, std::size_t readable = SIZE_MAX)
        : bytes_(std::move(bytes))
        , chunk_(chunk)
        , readable_(std::min(readable, bytes_.size()))
    {
    }
    std::size_t Read(void* buf, std::size_t count) override
    {
        const std::size_t n = std::min({ count, chunk_, readable_ - std::min(readable_, pos_) });
        std::memcpy(buf, bytes_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    bool Seek(std::int64_t pos) override
    {
        if (pos < 0 || pos > Size())
            return false;
        pos_ = static_cast<std::size_t>(pos);
        return true;
    }
    std::int64_t Pos() const override { return static_cast<std::int64_t>(pos_); }
    std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }

private:
    std::vector<unsigned char> bytes_;
    std::size_t chunk_;
    std::size_t readable_;
    std::size_t pos_ = 0;
};
