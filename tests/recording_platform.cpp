/*
 * Stands in for the platform by turning each call into a line of rec.log. The setters for colour,
 * rotation, scale, origin and font also update one shared DrawState, which CurrentDrawState and
 * TextWidth read back. Flip closes a frame: it notes the index of its own line, which
 * Recorder::Frame uses to cut the log, and moves the virtual clock. Call rec.Reset() before a run,
 * since it clears the recording and the draw state and installs that clock.
 */
#include "recording_platform.h"

#include "platform/display.h"
#include "platform/draw.h"
#include "platform/input.h"
#include "platform/sound.h"
#include "platform/timing.h"

#include <cstdio>
#include <map>
#include <sstream>

Recorder rec;

namespace
{

// Lies outside Recorder, so names survive Reset. The key is the bare address: an object created
// where a named one was freed shows the old name until it is named again.
std::map<const void*, std::string> names;
DrawState state;

std::string Num(double v)
{
    // Nine significant digits tell any two floats apart, and whole numbers print without a point:
    // 400 gives "400", 0.75 gives "0.75".
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// Joins the arguments with commas, so Log("SetScale", "2", "2") adds "SetScale(2,2)". Once maxLog
// lines are held it drops the line, while the caller's other effects go on.
template <class... Args> void Log(const char* op, Args... args)
{
    if (rec.log.size() >= rec.maxLog)
        return;
    std::string line = op;
    line += '(';
    bool first = true;
    ((line += (first ? "" : ","), line += args, first = false), ...);
    line += ')';
    rec.log.push_back(std::move(line));
}

std::string NameOf(const void* p)
{
    if (!p)
        return "null";
    const auto it = names.find(p);
    return it == names.end() ? "?" : it->second;
}

int Clock()
{
    return rec.now;
}

} // namespace

void Recorder::Reset()
{
    *this = Recorder {};
    state = DrawState {};
    SetMilliSecsSource(Clock);
}

void Recorder::Name(const void* object, std::string name)
{
    names[object] = std::move(name);
}

std::vector<std::string> Recorder::Frame(int n) const
{
    if (n < 1 || static_cast<std::size_t>(n) > flipLines.size())
        return {};
    const std::size_t end = flipLines[static_cast<std::size_t>(n) - 1];
    const std::size_t begin = n == 1 ? 0 : flipLines[static_cast<std::size_t>(n) - 2] + 1;
    // Covers a log that was emptied or shortened while flipLines was kept.
    if (end >= log.size())
        return {};
    return { log.begin() + static_cast<std::ptrdiff_t>(begin), log.begin() + static_cast<std::ptrdiff_t>(end) + 1 };
}

// Display.
bool Graphics(int width, int height, int depth, int hertz, int flags)
{
    Log("Graphics", Num(width), Num(height), Num(depth), Num(hertz), Num(flags));
    SetAutoImageFlags(3);
    return true;
}
void EndGraphics()
{
    Log("EndGraphics");
}
bool GraphicsOpen()
{
    return true;
}

void Flip(int sync)
{
    Log("Flip", Num(sync));
    // A full log takes no new line, so size() - 1 would then point at some other call. The flip
    // count and the clock below still advance.
    if (!rec.log.empty() && rec.log.size() < rec.maxLog)
        rec.flipLines.push_back(rec.log.size() - 1);
    ++rec.flips;
    // Worked out from the total count so that rounding does not add up: 1 flip gives 1016, 2 give
    // 1033 and 3 give 1050.
    rec.now = rec.flipTime ? rec.flipTime(rec.flips) : 1000 + rec.flips * 1000 / 60;
}

int GraphicsWidth()
{
    return 800;
}
int GraphicsHeight()
{
    return 600;
}
void HideMouse()
{
    Log("HideMouse");
}
void ShowMouse()
{
    Log("ShowMouse");
}

// Drawing.
void Cls()
{
    Log("Cls");
}
void SetColor(int red, int green, int blue)
{
    state.red = red;
    state.green = green;
    state.blue = blue;
    Log("SetColor", Num(red), Num(green), Num(blue));
}
void SetRotation(float degrees)
{
    state.rotation = degrees;
    Log("SetRotation", Num(degrees));
}
void SetScale(float x, float y)
{
    state.scaleX = x;
    state.scaleY = y;
    Log("SetScale", Num(x), Num(y));
}
void SetOrigin(float x, float y)
{
    state.originX = x;
    state.originY = y;
    Log("SetOrigin", Num(x), Num(y));
}
void SetClsColor(int red, int green, int blue)
{
    Log("SetClsColor", Num(red), Num(green), Num(blue));
}
void DrawRect(float x, float y, float width, float height)
{
    Log("DrawRect", Num(x), Num(y), Num(width), Num(height));
}
void DrawImage(const Ref<TImage>& image, float x, float y, int frame)
{
    Log("DrawImage", NameOf(image.get()), Num(x), Num(y), Num(frame));
}
void SetImageFont(const Ref<TImageFont>& font)
{
    state.font = font;
    Log("SetImageFont", NameOf(font.get()));
}
void DrawText(const std::string& text, float x, float y)
{
    // The quotes show where the text starts and ends; quotes within it are not escaped.
    Log("DrawText", "\"" + text + "\"", Num(x), Num(y));
}
int TextWidth(const std::string& text)
{
    // The line leaves out the text and the answer. A textWidth of 0 or more overrides the font;
    // otherwise the width is 0 until a font is selected.
    Log("TextWidth");
    if (rec.textWidth >= 0)
        return rec.textWidth;
    return state.font ? state.font->TextWidth(text) : 0;
}
const DrawState& CurrentDrawState()
{
    return state;
}

// Input.
bool KeyDown(int key)
{
    Log("KeyDown", Num(key));
    return key == 27 && rec.escapeDown;
}

// Sound output: the sound is logged, never played.
Ref<TChannel> PlaySound(const Ref<TSound>& sound, const Ref<TChannel>&)
{
    Log("PlaySound", NameOf(sound.get()));
    // The new channel keeps its default voice of -1, as for a sound that could not start.
    return std::make_shared<TChannel>();
}
bool OpenAudioOutput(bool)
{
    return false;
}
void CloseAudioOutput() { }
bool AudioOutputOpen()
{
    return false;
}
