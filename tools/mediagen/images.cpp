// Draws the intro's pictures: the group logo, the face picture and the JPEG picture.
//
//   mediagen-images FONT.ttf REPO_ROOT
//
// writes REPO_ROOT/logos/zibgraph.png, REPO_ROOT/gfx/music.png and REPO_ROOT/gfx/prasvik.jpg.
// Everything is computed, nothing is random, so two runs give the same files.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    double r, g, b;
};
// Blends channel by channel: t = 0 gives a and t = 1 gives b. t is not clamped, so a value outside
// 0..1 would overshoot both colours.
Rgb Mix(Rgb a, Rgb b, double t)
{
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}
Rgb Scale(Rgb a, double s)
{
    return { a.r * s, a.g * s, a.b * s };
}
double Clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}
// The edges may be given in falling order, which turns the step round: Smooth(0.6, -0.6, d) is 1
// for d <= -0.6, 0.5 at d = 0 and 0 for d >= 0.6. That is how signed distances become paint masks.
// e0 and e1 must differ, or the division breaks down.
double Smooth(double e0, double e1, double x)
{
    double t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0 - 2.0 * t);
}

// Straight (not premultiplied) RGBA, 0..1 per channel.
struct Canvas {
    int w, h;
    // Both arrays are row-major and share one index, y * w + x.
    std::vector<Rgb> rgb;
    std::vector<double> alpha;
    Canvas(int width, int height)
        : w(width)
        , h(height)
        , rgb(width * height, Rgb { 0, 0, 0 })
        , alpha(width * height, 0)
    {
    }
};

// unique_ptr calls this only for a non-null pointer, so a failed fopen needs no special case. The
// result of fclose is dropped here.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Clamps before scaling, so overshooting colours saturate instead of wrapping round; 0.5 becomes
// 127.5 and rounds to 128.
uint8_t Byte(double v)
{
    return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0));
}

// rgba must hold w * h * 4 bytes, rows top to bottom without padding. Returns false when the file
// cannot be opened or libpng reports an error; the file may then exist half written.
bool WritePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba)
{
    File out(std::fopen(path.c_str(), "wb"));
    if (!out) {
        std::perror(path.c_str());
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Holds the addresses of both handles because libpng clears them through pointers, and it
    // copes with either still being null. Being declared after out, it is destroyed first, while
    // the file is still open.
    struct Guard {
        png_structp* p;
        png_infop* i;
        ~Guard() { png_destroy_write_struct(p, i); }
    } guard { &png, &info };
    if (!info)
        return false;
    // With no error handler installed, libpng reports an error by jumping back to this point,
    // where setjmp then returns nonzero. Nothing with a destructor is created below, so the jump
    // skips no cleanup, and the return releases Guard and the file as usual.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, out.get());
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    // 9 is the strongest zlib level: slower to write, with the same pixels.
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y)
        png_write_row(png, rgba.data() + static_cast<size_t>(y) * w * 4);
    png_write_end(png, info);
    return true;
}

// Converts the floating-point canvas to bytes and passes them to the overload above. The canvas is
// already straight alpha, which is what PNG stores, so no division by alpha is needed.
bool WritePng(const std::string& path, const Canvas& c)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(c.w) * c.h * 4);
    for (int i = 0; i < c.w * c.h; ++i) {
        // The test for transparency uses the rounded byte: an alpha of 0.001 becomes 0.255, rounds
        // to 0 and drops its colour too.
        uint8_t a = Byte(c.alpha[i]);
        // Fully transparent pixels carry no colour, which keeps the file small.
        rgba[i * 4 + 0] = a ? Byte(c.rgb[i].r) : 0;
        rgba[i * 4 + 1] = a ? Byte(c.rgb[i].g) : 0;
        rgba[i * 4 + 2] = a ? Byte(c.rgb[i].b) : 0;
        rgba[i * 4 + 3] = a;
    }
    return WritePng(path, c.w, c.h, rgba);
}

// rgb must hold w * h * 3 bytes, rows top to bottom without padding.
bool WriteJpeg(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb, int quality)
{
    File out(std::fopen(path.c_str(), "wb"));
    if (!out) {
        std::perror(path.c_str());
        return false;
    }
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err); // the default handler exits on error, fine for a tool
    jpeg_create_compress(&cinfo);
    struct Guard {
        jpeg_compress_struct* c;
        ~Guard() { jpeg_destroy_compress(c); }
    } guard { &cinfo };
    jpeg_stdio_dest(&cinfo, out.get());
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Reads in_color_space, so that has to be set first. It also resets the coding parameters, so
    // the quality and Huffman settings must come after it.
    jpeg_set_defaults(&cinfo); // baseline, YCbCr, 2x2 chroma subsampling
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Builds Huffman tables from this picture's own statistics, which takes an extra pass but
    // shrinks the file without touching the pixels.
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    // The library advances next_scanline as it accepts rows, so it serves as the loop counter. The
    // const_cast is needed only because JSAMPROW points to non-const data; the compressor just
    // reads it.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + static_cast<size_t>(cinfo.next_scanline) * w * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // FileCloser drops the result of fclose, so buffered data is pushed out here, where a failure
    // such as a full disk can still be reported.
    return std::fflush(out.get()) == 0;
}

// ---- the logo ----

struct FtLibrary {
    FT_Library lib = nullptr;
    ~FtLibrary()
    {
        if (lib)
            FT_Done_FreeType(lib);
    }
};
struct FtFace {
    FT_Face face = nullptr;
    ~FtFace()
    {
        if (face)
            FT_Done_Face(face);
    }
};
struct FtStroker {
    FT_Stroker stroker = nullptr;
    ~FtStroker()
    {
        if (stroker)
            FT_Stroker_Done(stroker);
    }
};
// Owns whatever glyph the handle currently names. The stroking and bitmap calls in RenderWord
// replace the glyph through &g.glyph and free the old one, so this destructor always sees the
// latest.
struct FtGlyph {
    FT_Glyph glyph = nullptr;
    ~FtGlyph()
    {
        if (glyph)
            FT_Done_Glyph(glyph);
    }
};

struct Coverage {
    int w, h;
    std::vector<double> v;
    Coverage(int width, int height)
        : w(width)
        , h(height)
        , v(width * height, 0.0)
    {
    }
    // Reads outside the picture count as empty, so the bevel in MakeLogo can look two pixels past
    // any edge without its own bounds test.
    double At(int x, int y) const { return x < 0 || y < 0 || x >= w || y >= h ? 0.0 : v[y * w + x]; }
};

// Renders the word into cov, each glyph grown by radius pixels (0: the plain outline).
bool RenderWord(FT_Library lib, FT_Face face, const char* word, double radius, double originX, double baseline,
    double spacing, Coverage& cov)
{
    FtStroker st;
    if (FT_Stroker_New(lib, &st.stroker))
        return false;
    // FreeType takes the radius in 1/64 pixel: 6.5 pixels become 416. The round joins keep the
    // grown outline from shooting out at sharp corners.
    FT_Stroker_Set(
        st.stroker, static_cast<FT_Fixed>(radius * 64.0), FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
    // A forward slant gives the letters their speed.
    FT_Matrix slant = { 0x10000, static_cast<FT_Fixed>(0.2 * 0x10000), 0, 0x10000 };
    // The pen stays in fractional pixels and is rounded to 1/64 only when a glyph is placed, so
    // rounding errors do not add up along the word.
    double pen = originX;
    FT_UInt previous = 0;
    for (const char* p = word; *p; ++p) {
        FT_UInt index = FT_Get_Char_Index(face, static_cast<unsigned char>(*p));
        // Index 0 means there is no earlier letter, so the first one is not kerned.
        if (previous) {
            FT_Vector kern;
            if (FT_Get_Kerning(face, previous, index, FT_KERNING_UNFITTED, &kern) == 0)
                pen += kern.x / 64.0;
        }
        previous = index;
        // Stroking needs an outline, hence no embedded bitmaps. Hinting is off so that letters
        // stretched to unequal width and height keep their shape.
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
            return false;
        double advance = face->glyph->advance.x / 64.0;
        FtGlyph g;
        // The face has a single glyph slot that the next load overwrites, so the glyph is copied
        // out before it is changed.
        if (FT_Get_Glyph(face->glyph, &g.glyph))
            return false;
        FT_Vector shift = { static_cast<FT_Pos>(std::lround(pen * 64.0)), 0 };
        // The matrix acts first and the shift second, so the slant leaves the pen position alone:
        // a point 100 pixels above the baseline moves 20 pixels right, one on the baseline stays.
        // Slanting before stroking keeps the rim equally thick on all sides.
        FT_Glyph_Transform(g.glyph, &slant, &shift);
        if (radius > 0.0 && FT_Glyph_StrokeBorder(&g.glyph, st.stroker, 0, 1))
            return false;
        // Only the fraction of the baseline goes into the rasterizer; the whole part is added to
        // top below. FreeType's y axis points up, hence the minus: a baseline of 130.25 gives -16,
        // a quarter pixel down.
        FT_Vector origin = { 0, static_cast<FT_Pos>(std::lround((baseline - std::floor(baseline)) * -64.0)) };
        if (FT_Glyph_To_Bitmap(&g.glyph, FT_RENDER_MODE_NORMAL, &origin, 1))
            return false;
        auto* bitmap = reinterpret_cast<FT_BitmapGlyph>(g.glyph);
        const FT_Bitmap& bm = bitmap->bitmap;
        // bitmap->top counts upwards from the baseline, while rows here count downwards: with the
        // baseline at 130 and a top of 100, the first bitmap row lands on row 30.
        int top = static_cast<int>(std::floor(baseline)) - bitmap->top;
        for (unsigned row = 0; row < bm.rows; ++row) {
            for (unsigned col = 0; col < bm.width; ++col) {
                int x = bitmap->left + static_cast<int>(col), y = top + static_cast<int>(row);
                if (x < 0 || y < 0 || x >= cov.w || y >= cov.h)
                    continue;
                // Rows are stepped by pitch, which may be larger than the width.
                double a = bm.buffer[row * bm.pitch + col] / 255.0;
                // Grown neighbours overlap. Taking the larger value keeps the empty corner of one
                // bitmap from erasing the letter before it, and keeps overlaps from exceeding 1.
                cov.v[y * cov.w + x] = std::max(cov.v[y * cov.w + x], a);
            }
        }
        pen += advance + spacing;
    }
    return true;
}

// Both ends belong to the box, so its width is x1 - x0 + 1.
struct Box {
    int x0, y0, x1, y1; // inclusive
};
// Even the faintest antialiased pixel counts as ink. With no ink at all the box comes back
// inverted, with x0 = w and x1 = -1.
Box InkBox(const Coverage& cov)
{
    Box b { cov.w, cov.h, -1, -1 };
    for (int y = 0; y < cov.h; ++y) {
        for (int x = 0; x < cov.w; ++x) {
            if (cov.v[y * cov.w + x] > 0.0) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
        }
    }
    return b;
}

// A four-pointed glint, bright at its centre.
double Sparkle(double x, double y, double cx, double cy, double size)
{
    double dx = std::fabs(x - cx) / size, dy = std::fabs(y - cy) / size;
    // The square roots pinch the star between its arms: along an axis it reaches the full size, on
    // the diagonal it is gone once dx and dy are both 0.25. Halfway along an arm it gives (1 -
    // 0.707) * 2.2, about 0.64.
    double star = std::max(0.0, 1.0 - std::sqrt(dx) - std::sqrt(dy)) * 2.2;
    double core = std::exp(-(dx * dx + dy * dy) * 30.0);
    return Clamp01(star + core);
}

// First finds the character size at which the word with its rim fills the picture, then renders it
// at three radii and colours each pixel from the three coverages. Returns false if the font cannot
// be opened, a glyph fails to render or the file cannot be written.
bool MakeLogo(const char* fontPath, const std::string& path)
{
    constexpr int kW = 612, kH = 160;
    constexpr double kRim = 6.5, kLine = 3.0, kMargin = 6.0;
    const char* word = "ZIBGRAPH";
    // ft is declared before f so that the face is released first; closing the library would
    // destroy its faces as well.
    FtLibrary ft;
    FtFace f;
    if (FT_Init_FreeType(&ft.lib) || FT_New_Face(ft.lib, fontPath, 0, &f.face)) {
        std::fprintf(stderr, "%s: cannot open the font\n", fontPath);
        return false;
    }
    // Tall, narrow letters: the logo must fill 612x160, much wider than the word's natural shape.
    double height = 150.0, width = 110.0, spacing = -3.0;
    Box box {};
    // One pass is not enough, because the spacing does not scale with the font and the slant makes
    // the width depend on the height. Each pass measures the ink and corrects both sizes.
    for (int pass = 0; pass < 4; ++pass) {
        // At 72 dpi a point is a pixel, so the sizes are pixels in 1/64 units, with width and
        // height set independently.
        FT_Set_Char_Size(f.face, static_cast<FT_F26Dot6>(width * 64), static_cast<FT_F26Dot6>(height * 64), 72, 72);
        Coverage probe(1600, 400);
        if (!RenderWord(ft.lib, f.face, word, kRim, 50.0, 300.0, spacing, probe))
            return false;
        box = InkBox(probe);
        double inkW = box.x1 - box.x0 + 1, inkH = box.y1 - box.y0 + 1;
        // The rim has a fixed thickness, so it is taken out on both sides of the ratio. The goal
        // is 612 - 12 - 13 = 587 pixels of bare letters: ink 600 wide gives 587 / 587, and the
        // size stays.
        width *= (kW - 2.0 * kMargin - 2.0 * kRim) / (inkW - 2.0 * kRim);
        height *= (kH - 2.0 * kMargin - 2.0 * kRim) / (inkH - 2.0 * kRim);
    }
    FT_Set_Char_Size(f.face, static_cast<FT_F26Dot6>(width * 64), static_cast<FT_F26Dot6>(height * 64), 72, 72);
    // Undoes the probe's origin and centres the ink. If the ink ran from 45 to 644, the result is
    // 50 - 45 + 6 = 11, which puts its left end at x = 6. The halving can leave half pixels, which
    // RenderWord accepts.
    const double originX = 50.0 - box.x0 + (kW - (box.x1 - box.x0 + 1)) / 2.0;
    const double baseline = 300.0 - box.y0 + (kH - (box.y1 - box.y0 + 1)) / 2.0;
    // All three use the same origin, so the shapes nest: the rim contains the line, and the line
    // contains the plain letters.
    Coverage rim(kW, kH), line(kW, kH), fill(kW, kH);
    if (!RenderWord(ft.lib, f.face, word, kRim, originX, baseline, spacing, rim)
        || !RenderWord(ft.lib, f.face, word, kLine, originX, baseline, spacing, line)
        || !RenderWord(ft.lib, f.face, word, 0.0, originX, baseline, spacing, fill))
        return false;
    // Measured on the plain letters, so the chrome gradient spans them exactly, and the rim beyond
    // them gets the clamped end values.
    const Box letters = InkBox(fill);
    const double top = letters.y0, bottom = letters.y1;

    Canvas c(kW, kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int i = y * kW + x;
            const double t = Clamp01((y - top) / (bottom - top)); // 0 at the top of the letters
            const double u = static_cast<double>(x) / kW;
            // Outer rim: violet to hot pink, lit from above.
            Rgb rimColour = Mix(Rgb { 0.95, 0.35, 0.85 }, Rgb { 0.35, 0.05, 0.55 }, t);
            rimColour = Mix(rimColour, Rgb { 0.3, 0.7, 1.0 }, 0.35 * (0.5 + 0.5 * std::sin(u * 2.0 * kPi * 1.5)));
            // The rim is the outermost shape, so it alone decides the opacity; the line and the
            // chrome only recolour what lies inside it.
            double a = rim.v[i];
            Rgb colour = rimColour;
            // Dark line between rim and letter.
            colour = Mix(colour, Rgb { 0.04, 0.02, 0.12 }, line.v[i]);
            // Chrome: sky above a sharp horizon, warm ground below.
            const double horizon = 0.52 + 0.04 * std::sin(u * 2.0 * kPi * 2.0);
            // The horizon stays between 0.48 and 0.56, so neither division below can hit zero. The
            // sky reaches its lightest colour just where the ground starts at its darkest, and
            // that jump draws the horizon line.
            Rgb chrome;
            if (t < horizon)
                chrome = Mix(Rgb { 0.10, 0.25, 0.75 }, Rgb { 0.92, 0.97, 1.0 }, std::pow(t / horizon, 1.4));
            else
                chrome = Mix(
                    Rgb { 0.30, 0.12, 0.04 }, Rgb { 1.0, 0.82, 0.35 }, std::pow((t - horizon) / (1 - horizon), 0.8));
            // Bevel: light on the upper left edges, shade on the lower right.
            double lit = Clamp01(fill.v[i] - fill.At(x - 2, y - 2));
            // A pixel is lit when it is inside the letter but the one two up and two left is not,
            // and shaded in the mirrored case. Deep inside a letter both differences are 0.
            double shade = Clamp01(fill.v[i] - fill.At(x + 2, y + 2));
            chrome = Mix(chrome, Rgb { 1.0, 1.0, 1.0 }, 0.85 * lit);
            chrome = Mix(chrome, Rgb { 0.05, 0.02, 0.15 }, 0.6 * shade);
            colour = Mix(colour, chrome, fill.v[i]);
            c.rgb[i] = colour;
            c.alpha[i] = a;
        }
    }
    // A few glints on the chrome.
    const std::array<std::array<double, 3>, 3> glints
        = { { { 0.12, 0.22, 18.0 }, { 0.56, 0.18, 24.0 }, { 0.9, 0.62, 15.0 } } };
    // Each entry holds the position as fractions of the letters' box, then the arm length in
    // pixels: the first glint sits 12% along and 22% down with arms of 18.
    for (const auto& g : glints) {
        const double cx = letters.x0 + g[0] * (letters.x1 - letters.x0), cy = top + g[1] * (bottom - top);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                double s = Sparkle(x, y, cx, cy, g[2]);
                const int i = y * kW + x;
                c.rgb[i] = Mix(c.rgb[i], Rgb { 1.0, 1.0, 1.0 }, s);
                // Raising the alpha keeps an arm visible where it reaches past the rim.
                c.alpha[i] = std::max(c.alpha[i], s);
            }
        }
    }
    return WritePng(path, c);
}

// ---- the face picture ----
// Signed distances, negative inside: shapes unite with min and carve with max.

double Circle(double x, double y, double cx, double cy, double r)
{
    return std::hypot(x - cx, y - cy) - r;
}
double Ellipse(double x, double y, double cx, double cy, double rx, double ry)
{
    // Scaled circle: exact enough for soft edges of a pixel or two.
    double k = std::hypot((x - cx) / rx, (y - cy) / ry);
    // Zero exactly on the edge, but only an estimate away from it: with radii 40 and 32, a point
    // 50 to the right of the centre gives 0.25 * 32 = 8 instead of 10.
    return (k - 1.0) * std::min(rx, ry);
}
// hw and hh are half sizes that include the rounding, so r must not exceed either. With hw 19, hh
// 42 and r 15, a point 20 to the right of the centre gives 16 - 15 = 1, one pixel outside.
double RoundBox(double x, double y, double cx, double cy, double hw, double hh, double r)
{
    double qx = std::fabs(x - cx) - hw + r, qy = std::fabs(y - cy) - hh + r;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}
double Segment(double x, double y, double ax, double ay, double bx, double by, double r)
{
    double px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    // Position of the nearest point along the segment. Clamping it to the ends gives round caps;
    // the ends must differ, or this divides by zero.
    double h = Clamp01((px * dx + py * dy) / (dx * dx + dy * dy));
    return std::hypot(px - dx * h, py - dy * h) - r;
}
// Arc of the circle (cx, cy, r) between angles a0 and a1 (radians, y down), drawn with thickness 2 * half.
double Arc(double x, double y, double cx, double cy, double r, double a0, double a1, double half)
{
    // atan2 returns -pi..pi, while the callers' angles run up to 2 pi, so smaller results are
    // lifted by one turn. Straight above the centre gives -0.5 pi, lifted to 1.5 pi, the middle of
    // the headband's range.
    double a = std::atan2(y - cy, x - cx);
    if (a < a0)
        a += 2.0 * kPi;
    if (a >= a0 && a <= a1)
        return std::fabs(std::hypot(x - cx, y - cy) - r) - half;
    // Beyond the drawn angles the nearest point is one of the two ends, which gives the arc round
    // caps.
    double e0 = std::hypot(x - (cx + r * std::cos(a0)), y - (cy + r * std::sin(a0)));
    double e1 = std::hypot(x - (cx + r * std::cos(a1)), y - (cy + r * std::sin(a1)));
    return std::min(e0, e1) - half;
}
// An eighth note: head, stem and flag, head centred at (hx, hy).
double EighthNote(double x, double y, double hx, double hy, double s)
{
    double head = Ellipse(x, y, hx, hy, 11.0 * s, 8.0 * s);
    double stem = Segment(x, y, hx + 9.5 * s, hy - 2.0 * s, hx + 9.5 * s, hy - 46.0 * s, 2.6 * s);
    double flag = Segment(x, y, hx + 9.5 * s, hy - 46.0 * s, hx + 24.0 * s, hy - 28.0 * s, 3.0 * s);
    return std::min({ head, stem, flag });
}
// Two beamed sixteenth notes.
double BeamedNotes(double x, double y, double hx, double hy, double s)
{
    double d = 1e9;
    // The second note sits 30 * s to the right and 6 * s higher. The beams below use the same
    // slope, so they meet both stem tops.
    for (int k = 0; k < 2; ++k) {
        double ox = hx + k * 30.0 * s, oy = hy - k * 6.0 * s;
        d = std::min(d, Ellipse(x, y, ox, oy, 10.0 * s, 7.5 * s));
        d = std::min(d, Segment(x, y, ox + 8.5 * s, oy - 2.0 * s, ox + 8.5 * s, oy - 42.0 * s, 2.4 * s));
    }
    double beamY = hy - 42.0 * s;
    for (int k = 0; k < 2; ++k) {
        double by = beamY + k * 9.0 * s;
        d = std::min(d, Segment(x, y, hx + 8.5 * s, by, hx + 38.5 * s, by - 6.0 * s, 3.2 * s));
    }
    return d;
}

// Takes 4 x 4 samples per pixel. Each sample is painted back to front: head with its features,
// headphones, notes, then the outlines. The samples are averaged by their alpha.
bool MakeFace(const std::string& path)
{
    constexpr int kW = 325, kH = 322;
    constexpr double hx = 162.0, hy = 178.0, hr = 112.0; // head
    constexpr int kSamples = 4; // per axis, for smooth inner edges
    Canvas c(kW, kH);
    const Rgb outline = { 0.12, 0.03, 0.08 };
    for (int py = 0; py < kH; ++py) {
        for (int px = 0; px < kW; ++px) {
            Rgb sum = { 0, 0, 0 };
            double alphaSum = 0.0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double x = px + (sx + 0.5) / kSamples, y = py + (sy + 0.5) / kSamples;
                    const double head = Circle(x, y, hx, hy, hr);
                    const double band = Arc(x, y, hx, hy - 8.0, hr + 14.0, kPi * 1.05, kPi * 1.95, 9.0);
                    const double cupL = RoundBox(x, y, hx - hr - 6.0, hy + 4.0, 19.0, 42.0, 15.0);
                    const double cupR = RoundBox(x, y, hx + hr + 6.0, hy + 4.0, 19.0, 42.0, 15.0);
                    const double phones = std::min({ band, cupL, cupR });
                    const double note1 = EighthNote(x, y, 38.0, 82.0, 0.95);
                    const double note2 = BeamedNotes(x, y, 252.0, 56.0, 0.8);
                    const double notes = std::min(note1, note2);
                    const double all = std::min({ head, phones, notes });

                    Rgb col = { 0, 0, 0 };
                    // A soft edge 1.2 pixels wide around the union of all shapes: 0.5 on the edge,
                    // 0 from 0.6 outside, 1 from 0.6 inside. It matches the Smooth(0.6, -0.6, ...)
                    // masks used below.
                    double a = Clamp01(0.5 - all / 1.2);
                    if (a > 0.0) {
                        // The head, a lit sphere.
                        double nx = (x - hx) / hr, ny = (y - hy) / hr;
                        // The max keeps the root valid for samples beyond the head, where
                        // headphones and notes are still painted.
                        double nz = std::sqrt(std::max(0.0, 1.0 - nx * nx - ny * ny));
                        double light = Clamp01(-0.45 * nx - 0.55 * ny + 0.70 * nz);
                        // The high power leaves only a small highlight: a light of 0.9 drops to
                        // about 0.08.
                        double spec = std::pow(light, 24.0);
                        Rgb skin = Mix(Rgb { 0.55, 0.28, 0.22 }, Rgb { 1.0, 0.74, 0.55 }, 0.25 + 0.75 * light);
                        skin = Mix(skin, Rgb { 1.0, 1.0, 0.95 }, 0.6 * spec);
                        // Blushing cheeks.
                        double cheeks = std::min(
                            Ellipse(x, y, hx - 58, hy + 28, 20, 13), Ellipse(x, y, hx + 58, hy + 28, 20, 13));
                        skin = Mix(skin, Rgb { 1.0, 0.45, 0.45 }, 0.55 * Smooth(4.0, -6.0, cheeks));
                        // Closed, smiling eyes and brows.
                        double eyes = std::min(Arc(x, y, hx - 40, hy - 8, 19, kPi * 1.15, kPi * 1.85, 3.8),
                            Arc(x, y, hx + 40, hy - 8, 19, kPi * 1.15, kPi * 1.85, 3.8));
                        double brows = std::min(Segment(x, y, hx - 62, hy - 46, hx - 24, hy - 54, 3.5),
                            Segment(x, y, hx + 24, hy - 54, hx + 62, hy - 46, 3.5));
                        // An open, singing mouth with a tongue.
                        double mouth = std::max(Ellipse(x, y, hx, hy + 40, 40, 32), hy + 36 - y);
                        // Taking the max with mouth clips the tongue to the mouth, which is itself
                        // an ellipse cut off flat at hy + 36.
                        double tongue = std::max(Ellipse(x, y, hx, hy + 72, 22, 16), mouth);
                        Rgb face = skin;
                        face = Mix(face, Rgb { 0.35, 0.04, 0.08 }, Smooth(0.6, -0.6, mouth));
                        face = Mix(face, Rgb { 0.85, 0.3, 0.35 }, Smooth(0.6, -0.6, tongue));
                        // std::fabs(mouth) - 1.8 turns the filled mouth into a stroke of 3.6
                        // pixels along its edge, so one mask can draw it together with eyes and
                        // brows.
                        face = Mix(face, outline, Smooth(0.6, -0.6, std::min({ eyes, brows, std::fabs(mouth) - 1.8 })));
                        // Quaver-shaped hair curl on the forehead.
                        double curl = Arc(x, y, hx + 6, hy - hr + 22, 14, kPi * 0.1, kPi * 1.6, 4.0);
                        face = Mix(face, Rgb { 0.45, 0.15, 0.05 }, Smooth(0.6, -0.6, curl));
                        // The features were painted without regard to the head's edge; this mask
                        // trims them to it.
                        col = Mix(col, face, Smooth(0.6, -0.6, head));
                        // Headphones, violet plastic with a shine along them.
                        double shine = Clamp01(1.0 - std::fabs(x - hx) / 150.0) * 0.4
                            + 0.5 * Smooth(-6.0, -9.0, band) * Smooth(-1.0, -5.0, -band - 9.0);
                        Rgb plastic = Mix(Rgb { 0.45, 0.12, 0.75 }, Rgb { 0.95, 0.75, 1.0 }, Clamp01(shine));
                        double grille = std::min(RoundBox(x, y, hx - hr - 6.0, hy + 4.0, 9.0, 30.0, 8.0),
                            RoundBox(x, y, hx + hr + 6.0, hy + 4.0, 9.0, 30.0, 8.0));
                        // One light and one dark stripe take 2 pi / 0.9, about 7 pixels.
                        double stripes = 0.5 + 0.5 * std::sin(y * 0.9);
                        plastic = Mix(plastic, Mix(Rgb { 0.2, 0.05, 0.35 }, Rgb { 0.6, 0.4, 0.8 }, stripes),
                            Smooth(0.6, -0.6, grille));
                        col = Mix(col, plastic, Smooth(0.6, -0.6, phones));
                        // Golden notes.
                        double glow = Clamp01(-notes / 8.0);
                        col = Mix(
                            col, Mix(Rgb { 1.0, 0.7, 0.1 }, Rgb { 1.0, 0.97, 0.7 }, glow), Smooth(0.6, -0.6, notes));
                        // Dark outline around every shape.
                        double edge = std::min({ std::fabs(head), std::fabs(phones), std::fabs(notes) });
                        // Using the distance to each shape's own edge, not to the union, also
                        // outlines shapes where they overlap.
                        double ring = Smooth(2.6, 1.4, edge);
                        if (all > -3.0)
                            ring = std::max(ring, Smooth(-1.6, -2.8, all));
                        col = Mix(col, outline, ring * 0.9);
                    }
                    // Colours are weighted by alpha, so empty samples cannot darken the edge.
                    sum = { sum.r + col.r * a, sum.g + col.g * a, sum.b + col.b * a };
                    alphaSum += a;
                }
            }
            const int i = py * kW + px;
            double a = alphaSum / (kSamples * kSamples);
            c.alpha[i] = a;
            // Back to the straight colour Canvas expects. If 4 of 16 samples are solid red and the
            // rest empty, the pixel gets alpha 0.25 and full red, not a dark red.
            c.rgb[i] = alphaSum > 0.0 ? Scale(sum, 1.0 / alphaSum) : Rgb { 0, 0, 0 };
        }
    }
    return WritePng(path, c);
}

// ---- the JPEG picture ----

bool MakeFractal(const std::string& path)
{
    constexpr int kW = 641, kH = 482, kSamples = 3, kMaxIter = 1200;
    // Deep in the seahorse valley of the Mandelbrot set: spirals in every one of the six
    // tiles the show cuts it into, so a misplaced tile cannot hide, and little flat interior.
    const std::complex<double> centre(-0.743643887037151, 0.131825904205330);
    const double span = 0.00012; // width of the view in the complex plane
    std::vector<uint8_t> rgb(static_cast<size_t>(kW) * kH * 3);
    for (int py = 0; py < kH; ++py) {
        for (int px = 0; px < kW; ++px) {
            Rgb sum = { 0, 0, 0 };
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Both axes are divided by kW, so the scale is the same in both directions and
                    // the spirals are not stretched.
                    double x = (px + (sx + 0.5) / kSamples - kW / 2.0) / kW * span;
                    double y = (py + (sy + 0.5) / kSamples - kH / 2.0) / kW * span;
                    // Rows grow downwards while the imaginary axis points up, hence -y.
                    std::complex<double> c = centre + std::complex<double>(x, -y), z = 0;
                    int n = 0;
                    double trap = 1e9; // orbit trap: nearest approach to the real axis
                    // std::norm is the squared magnitude, so a point counts as escaped at |z| =
                    // 1000. That is far beyond the 2 that proves escape, and it makes the smooth
                    // count below more exact.
                    for (; n < kMaxIter && std::norm(z) < 1e6; ++n) {
                        z = z * z + c;
                        trap = std::min(trap, std::fabs(z.imag()));
                    }
                    Rgb col = { 0.02, 0.0, 0.06 };
                    if (n < kMaxIter) {
                        // Turns the whole step count into a continuous one, so no bands show. Each
                        // squaring about doubles log|z|, so log2 of it grows by one per step and
                        // cancels the growth of n. Only escaped points get here, so both
                        // logarithms have valid arguments.
                        double smooth = n + 1.0 - std::log2(std::log(std::abs(z)));
                        // The palette repeats whenever t grows by 1; the root makes the colour
                        // cycles longer at high counts.
                        double t = std::sqrt(smooth) * 0.55;
                        col = { 0.5 + 0.5 * std::cos(2.0 * kPi * (t + 0.00)),
                            0.5 + 0.5 * std::cos(2.0 * kPi * (t + 0.15)),
                            0.5 + 0.5 * std::cos(2.0 * kPi * (t + 0.35)) };
                        double glow = std::exp(-trap * 40.0);
                        col = Mix(col, Rgb { 1.0, 0.95, 0.8 }, 0.6 * glow);
                    }
                    sum = { sum.r + col.r, sum.g + col.g, sum.b + col.b };
                }
            }
            const double k = 1.0 / (kSamples * kSamples);
            uint8_t* out = &rgb[(static_cast<size_t>(py) * kW + px) * 3];
            out[0] = Byte(sum.r * k);
            out[1] = Byte(sum.g * k);
            out[2] = Byte(sum.b * k);
        }
    }
    return WriteJpeg(path, kW, kH, rgb, 88);
}

} // namespace

// Returns 2 for wrong arguments and 1 for a failed picture. The chain stops at the first failure,
// leaving earlier files in place. The logos and gfx directories must exist, since fopen does not
// create them.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FONT.ttf REPO_ROOT\n", argv[0]);
        return 2;
    }
    const std::string root = argv[2];
    if (!MakeLogo(argv[1], root + "/logos/zibgraph.png") || !MakeFace(root + "/gfx/music.png")
        || !MakeFractal(root + "/gfx/prasvik.jpg"))
        return 1;
    return 0;
}
