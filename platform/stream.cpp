/*
 * Serves embedded bytes as read-only streams. IncbinAdd files an address and length under a name
 * in one process-wide map. OpenStream splits its argument at the first "::", checks the protocol,
 * looks the rest up in that map and wraps what it finds in a MemoryStream, which borrows the
 * bytes. A name must therefore be registered before it is opened. A failed open returns null and
 * leaves its reason in a string kept per thread, which a later success does not clear.
 */
#include "stream.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace
{

class MemoryStream final : public TStream
{
public:
    MemoryStream(const void* bytes, std::size_t length)
        : bytes_(static_cast<const unsigned char*>(bytes))
        , size_(static_cast<std::int64_t>(length))
    {
    }

    std::size_t Read(void* buf, std::size_t count) override
    {
        // Seek and Read keep pos_ within 0..size_, so the difference is never negative. With 10
        // bytes, pos_ at 8 and count 5, n is 2; at the end it is 0 and buf stays untouched.
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), size_ - pos_));
        if (n > 0)
            std::copy_n(bytes_ + pos_, n, static_cast<unsigned char*>(buf));
        pos_ += static_cast<std::int64_t>(n);
        return n;
    }

    bool Seek(std::int64_t pos) override
    {
        if (pos < 0 || pos > size_)
            return false;
        pos_ = pos;
        return true;
    }

    std::int64_t Pos() const override { return pos_; }
    std::int64_t Size() const override { return size_; }
    const void* Data() const override { return bytes_; }

private:
    const unsigned char* bytes_;
    std::int64_t size_;
    std::int64_t pos_ = 0;
};

struct Registered {
    const void* bytes;
    std::size_t length;
};

// Registration happens at start-up, but loaders may open streams from other threads.
std::mutex registryLock;
// The map is built on the first call, so a registration made during static initialisation finds it
// ready. Callers must hold registryLock.
std::map<std::string, Registered>& Registry()
{
    static std::map<std::string, Registered> files;
    return files;
}

thread_local std::string lastError;

} // namespace

void IncbinAdd(const std::string& name, const void* bytes, std::size_t length)
{
    std::lock_guard lock(registryLock);
    Registry().try_emplace(name, Registered { bytes, length });
}

Ref<TStream> CreateMemoryStream(const void* bytes, std::size_t length)
{
    return std::make_shared<MemoryStream>(bytes, length);
}

Ref<TStream> OpenStream(const std::string& url)
{
    const auto sep = url.find("::");
    if (sep == std::string::npos) {
        SetLoadError(url + ": no protocol (only incbin:: addresses can be opened)");
        return nullptr;
    }
    std::string protocol = url.substr(0, sep);
    // The lambda takes unsigned char because tolower is undefined for negative char values.
    std::transform(protocol.begin(), protocol.end(), protocol.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (protocol != "incbin") {
        SetLoadError(url + ": unknown protocol \"" + url.substr(0, sep) + "\"");
        return nullptr;
    }
    // The name keeps its case and may itself hold "::", as only the first one separates.
    const std::string name = url.substr(sep + 2);
    std::lock_guard lock(registryLock);
    const auto it = Registry().find(name);
    if (it == Registry().end()) {
        SetLoadError(url + ": no file registered under that name");
        return nullptr;
    }
    return CreateMemoryStream(it->second.bytes, it->second.length);
}

const std::string& LoadError()
{
    return lastError;
}

void SetLoadError(std::string message)
{
    lastError = std::move(message);
}
