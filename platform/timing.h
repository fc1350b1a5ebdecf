// Time.
#pragma once

#include <cstdint>

// Milliseconds since the computer started, a signed 32-bit value that never
// reads negative: it rises to 2,147,483,647 (about 24.9 days), holds that for
// about 14.3 hours and starts again from 0.
int MilliSecs();

// The same reading from a number of microseconds since boot.
int MilliSecsFromMicros(std::uint64_t micros);

// Sleeps for ms milliseconds.
void Delay(int ms);

// Replaces the clock that MilliSecs reads (nothing: the computer's own), for
// the capture tool's virtual clock and for tests.
void SetMilliSecsSource(int (*source)());
