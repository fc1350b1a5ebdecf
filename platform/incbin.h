// Embedding files in the executable.
//
// INCBIN(sym, "path") at namespace scope puts the file's bytes in the
// executable's read-only data, path taken relative to the source tree root,
// and declares sym (the first byte) and sym##_end (one past the last).
// The build must list the file as a dependency of the object that embeds it.
#pragma once

#include <cstddef>

#define INCBIN(sym, path)                                                                                              \
    __asm__(".section .rodata\n"                                                                                       \
            ".global " #sym "\n"                                                                                       \
            ".balign 16\n" #sym ":\n"                                                                                  \
            ".incbin \"" path "\"\n"                                                                                   \
            ".global " #sym "_end\n" #sym "_end:\n"                                                                    \
            ".previous\n");                                                                                            \
    extern "C" const unsigned char sym[];                                                                              \
    extern "C" const unsigned char sym##_end[]

#define INCBIN_SIZE(sym) static_cast<std::size_t>(sym##_end - sym)
