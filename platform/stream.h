// Streams and embedded files.
//
// Every loader reads through TStream. An address is "protocol::name" or a
// plain name; the only protocol is "incbin" (compared in lower case, so
// "Incbin::" works too), which opens a read-only, seekable stream over the
// bytes registered under exactly that name. Embedded bytes are never copied.
#pragma once

#include "object.h"

#include <cstddef>
#include <cstdint>
#include <string>

class TStream : public TObject
{
public:
    // Reads up to count bytes into buf; returns how many were read (0 at the end).
    virtual std::size_t Read(void* buf, std::size_t count) = 0;
    // Moves to byte pos from the start; false (and no move) outside 0..Size().
    virtual bool Seek(std::int64_t pos) = 0;
    virtual std::int64_t Pos() const = 0;
    virtual std::int64_t Size() const = 0;
    // The stream's Size() bytes, when it reads from memory (a decoder can then
    // use them in place); nothing for other streams.
    virtual const void* Data() const { return nullptr; }
};

// Registers length bytes under name. The bytes must outlive every stream over
// them. A name registered already is ignored (the first registration stays).
void IncbinAdd(const std::string& name, const void* bytes, std::size_t length);

// A stream over length bytes at bytes, which it does not own.
Ref<TStream> CreateMemoryStream(const void* bytes, std::size_t length);

// Opens url for reading; nothing on failure (unknown protocol or name), with
// the reason in LoadError().
Ref<TStream> OpenStream(const std::string& url);

// The reason why the last load or open on this thread gave nothing, as one
// line naming the address, e.g. "incbin::x.png: no file registered under that name".
const std::string& LoadError();
void SetLoadError(std::string message);
