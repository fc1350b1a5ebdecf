// 2D drawing over OpenGL.
//
// Drawing state is global and stays until changed: colour, rotation, scale,
// origin, image font. Every shape maps its local point (x', y'), an image's
// measured from its handle, to
//     (x' * ix + y' * iy + x + ox,  x' * jx + y' * jy + y + oy)
// with ix = cos r * sx, iy = -sin r * sy, jx = sin r * sx, jy = cos r * sy,
// (x, y) the drawing position and (ox, oy) the origin: rotation (degrees,
// clockwise on the screen) and scale pivot on the drawing position; the
// origin only translates. Positions are pixels of the logical screen, origin
// top-left, y down; a pixel is drawn when its centre lies inside the shape.
//
// Blending is masking: texels are multiplied by the colour and written only
// where their alpha is at least 0.5, opaque; nothing is ever translucent.
#pragma once

#include "font.h"
#include "image.h"

#include <string>

// Clears the whole back buffer to the clear colour (black).
void Cls();

// Colour channels 0..255, multiplying the texels of images and glyphs.
void SetColor(int red, int green, int blue);
void SetRotation(float degrees);
void SetScale(float x, float y);
void SetOrigin(float x, float y);
void SetClsColor(int red, int green, int blue);

// A filled, untextured rectangle in the colour.
void DrawRect(float x, float y, float width, float height);

// The image with its handle at (x, y). Only frame 0 exists.
void DrawImage(const Ref<TImage>& image, float x, float y, int frame = 0);

// Selects the font of DrawText and TextWidth (the selection persists).
void SetImageFont(const Ref<TImageFont>& font);

// The line with its top-left at (x, y) and its baseline one ascender below.
// Each character with a glyph is drawn at the pen and moves it on by its
// advance; a character without one draws nothing and does not move it.
void DrawText(const std::string& text, float x, float y);

// Sum of the advances of text's characters in the current font, unscaled.
int TextWidth(const std::string& text);

// The state in force, for tests.
struct DrawState {
    int red = 255, green = 255, blue = 255;
    float rotation = 0, scaleX = 1, scaleY = 1, originX = 0, originY = 0;
    Ref<TImageFont> font;
};
const DrawState& CurrentDrawState();
