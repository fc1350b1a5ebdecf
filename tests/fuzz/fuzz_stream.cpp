// libFuzzer target: arbitrary addresses, and arbitrary reads and seeks over
// a stream of the input's bytes. The first byte gives the address's length.
#include "platform/stream.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

const std::uint8_t registered[] = "0123456789abcdef";

// Takes each byte as one step, odd for a seek and even for a read, and traps when the result or
// position breaks the TStream contract. The limit of 256 steps bounds the time one input takes.
void Exercise(TStream& s, const std::uint8_t* steps, std::size_t count)
{
    std::uint8_t buf[64];
    for (std::size_t i = 0; i < count && i < 256; ++i) {
        const std::int64_t before = s.Pos();
        if (steps[i] & 1) {
            // Odd bytes give targets from -57 to 1721, so seeks before the start and beyond a
            // short stream's end both occur.
            const std::int64_t to = static_cast<std::int64_t>(steps[i]) * 7 - 64;
            const bool inside = to >= 0 && to <= s.Size();
            if (s.Seek(to) != inside || s.Pos() != (inside ? to : before))
                __builtin_trap();
        } else {
            // An even byte asks for 0 to 62 bytes, which fits buf.
            const std::size_t n = s.Read(buf, steps[i] % sizeof buf);
            if (s.Pos() != before + static_cast<std::int64_t>(n) || s.Pos() > s.Size())
                __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // Leaves out the terminating zero, so the stream has 16 bytes. From the second input on the
    // name is taken and the call changes nothing.
    IncbinAdd("f", registered, sizeof registered - 1);
    // Capped by what follows the first byte: with data[0] = 50 and size 10 the address gets 2
    // bytes and the steps 7.
    const std::size_t urlLength = std::min<std::size_t>(data[0] % 48, size - 1);
    const std::string url(reinterpret_cast<const char*>(data + 1), urlLength);
    const std::uint8_t* rest = data + 1 + urlLength;
    const std::size_t restSize = size - 1 - urlLength;

    for (const std::string& address : { url, "incbin::" + url, std::string("InCbIn::f") }) {
        if (const Ref<TStream> s = OpenStream(address))
            Exercise(*s, rest, restSize);
        else if (LoadError().rfind(address + ": ", 0) != 0)
            __builtin_trap(); // every failure names the address
    }
    const Ref<TStream> s = CreateMemoryStream(rest, restSize);
    Exercise(*s, rest, restSize);
    return 0;
}
