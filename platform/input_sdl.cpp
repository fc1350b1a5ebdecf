// Keyboard input over SDL2's keyboard state, and the X server's own.
#include "input.h"

#include "seam.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>

namespace
{

// The platform's key codes as SDL key codes: the key that types the
// character on the user's layout, whose scancode SDL then finds.
SDL_Keycode ToSdlKey(int key)
{
    if (key == KEY_ESCAPE)
        return SDLK_ESCAPE;
    if (key == ' ' || (key >= '0' && key <= '9'))
        return key;
    if (key >= 'A' && key <= 'Z')
        return key - 'A' + 'a';
    return SDLK_UNKNOWN;
}

// SDL learns of a key from its events, so a key held down since before the
// window opened reads as up until the window gains the focus (and without a
// window manager it may never). The X server knows the keyboard as it is.
bool HeldOnX(SDL_Keycode key)
{
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    const KeySym sym = key == SDLK_ESCAPE ? XK_Escape : static_cast<KeySym>(key); // Latin-1 keysyms are ASCII
    ::Display* x = info.info.x11.display;
    const KeyCode code = XKeysymToKeycode(x, sym);
    if (code == 0)
        return false;
    char keys[32] = {};
    XQueryKeymap(x, keys);
    return keys[code / 8] & (1 << (code % 8));
}

} // namespace

bool KeyDown(int key)
{
    // A capture reads only the keys it was given, whatever the keyboard does.
    if (Capture().on)
        return std::find(Capture().keysDown.begin(), Capture().keysDown.end(), key) != Capture().keysDown.end();
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return false;
    const SDL_Keycode sdlKey = ToSdlKey(key);
    if (sdlKey == SDLK_UNKNOWN)
        return false;
    SDL_PumpEvents();
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    const SDL_Scancode code = SDL_GetScancodeFromKey(sdlKey);
    if (code > SDL_SCANCODE_UNKNOWN && code < count && state[code])
        return true;
    return HeldOnX(sdlKey);
}
