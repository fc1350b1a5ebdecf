// Keyboard input over SDL2's keyboard state.
#include "input.h"

#include "seam.h"

#include <SDL2/SDL.h>

#include <algorithm>

namespace
{

// The platform's key codes as SDL key codes: the key that types the character
// on the user's layout, which SDL then finds the scancode of.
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
    return code > SDL_SCANCODE_UNKNOWN && code < count && state[code];
}
