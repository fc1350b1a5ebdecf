// Keyboard input.
#pragma once

constexpr int KEY_ESCAPE = 27;

// True while the key is held down. Polls the system's event queue first.
// Key codes: 27 Escape, 32 space, 48..57 digits, 65..90 letters.
bool KeyDown(int key);
