// Image fonts: loading from embedded bytes, glyphs, widths, broken fonts.
#include "platform/font.h"
#include "platform/stream.h"

#include "chunked_stream.h"

#include "count_allocations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <vector>

namespace
{

// The show's font; a stock DejaVu font stands in where it is not there yet.
std::string FontPath()
{
    // SOURCE_DIR is pasted onto the path by literal concatenation, so the build has to define it
    // as a quoted string.
    const std::string own = SOURCE_DIR "/fonts/urma.TTF";
    if (std::filesystem::exists(own))
        return own;
    // Returned without a check: if this file is missing too, ReadFile gives an empty vector and
    // SetUp fails with this path in its message.
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
}

// A file that cannot be opened gives an empty vector, not an error, so callers test for empty. The
// stream-buffer iterators take raw bytes without skipping whitespace.
std::vector<unsigned char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Reads and registers the font on the first call only; later calls return the same static vector,
// which lasts until the program ends.
const std::vector<unsigned char>& FontBytes()
{
    static const std::vector<unsigned char> bytes = [] {
        auto b = ReadFile(FontPath());
        // The pointer registered here stays good after the return, because moving or eliding a
        // vector keeps its heap buffer. Returning a copy would leave the registered address
        // dangling.
        IncbinAdd("../fonts/urma.TTF", b.data(), b.size());
        return b;
    }();
    return bytes;
}

// The part after the protocol must match the name registered in FontBytes letter for letter; only
// the protocol may differ in case.
constexpr const char* fontUrl = "Incbin::../fonts/urma.TTF";

// The count must not be negative, as the cast would turn it into an enormous length.
std::string Spaces(int n)
{
    return std::string(static_cast<std::size_t>(n), ' ');
}

// Holds 174 characters, four of them tabs, so 170 remain after WithoutTabs.
const std::string scrollText = Spaces(20) + "presents" + Spaces(11) + "*Quillmaro*" + "\t\t" + Spaces(11)
    + "Released 26.03.06" + "\t" + Spaces(11) + "for" + Spaces(11) + "Kelverstrand 4." + "\t" + Spaces(11)
    + "Support the Mac Scene, produce Mac demos!";
const std::vector<std::string> credits = { "Code: Skorvel", "Gfx: Vantrel", "Sfx: Quillmaro by Brummlast" };

// Works on its own copy, so the caller's string keeps its tabs.
std::string WithoutTabs(std::string s)
{
    std::erase(s, '\t');
    return s;
}

class FontTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running. The call also registers the font, so
    // fontUrl can be opened in every test of this fixture.
    void SetUp() override { ASSERT_FALSE(FontBytes().empty()) << "no font at " << FontPath(); }
};

TEST_F(FontTest, OpensTwiceThroughCapitalisedProtocolAsSeparateFonts)
{
    // Pins the text itself, tabs included, so that an accidental edit shows up here first.
    ASSERT_EQ(scrollText.size(), 174u);
    auto big = LoadImageFont(fontUrl, 130, SMOOTHFONT);
    auto small = LoadImageFont(fontUrl, 40, SMOOTHFONT);
    ASSERT_TRUE(big) << LoadError();
    ASSERT_TRUE(small) << LoadError();
    // Loading one address twice must give two objects, each with glyphs of its own; sharing by
    // address would mix up the sizes.
    EXPECT_NE(big, small);
    EXPECT_EQ(big->Height(), 130);
    EXPECT_EQ(small->Height(), 40);
    EXPECT_EQ(big->Style(), SMOOTHFONT);
    const Glyph* bigM = big->GetGlyph('M');
    const Glyph* smallM = small->GetGlyph('M');
    ASSERT_TRUE(bigM && smallM);
    EXPECT_NE(bigM, smallM);
    // Each font is rendered at its own size: the glyphs scale with the pixel height.
    EXPECT_NEAR(bigM->height, smallM->height * 130.0 / 40.0, 4.0);
    // The scale is 130 / 40 = 3.25. Advances are whole pixels, so rounding at size 40 is magnified
    // when scaled up, and the 5 percent margin absorbs it.
    EXPECT_NEAR(
        big->TextWidth(scrollText), small->TextWidth(scrollText) * 130.0 / 40.0, 0.05 * big->TextWidth(scrollText));
}

TEST_F(FontTest, TabHasNoGlyphAndNoWidth)
{
    auto font = LoadImageFont(fontUrl, 130, SMOOTHFONT);
    ASSERT_TRUE(font) << LoadError();
    // No glyph at all, unlike a space, which has a glyph with an advance and empty coverage.
    EXPECT_EQ(font->GetGlyph('\t'), nullptr);
    EXPECT_EQ(font->TextWidth("\t"), 0);
    EXPECT_EQ(font->TextWidth(scrollText), font->TextWidth(WithoutTabs(scrollText)));
    EXPECT_EQ(font->TextWidth("a\t\tb"), font->TextWidth("ab"));
}

TEST_F(FontTest, EveryCharacterOfTheShowHasAGlyph)
{
    for (int size : { 130, 40 }) {
        auto font = LoadImageFont(fontUrl, size, SMOOTHFONT);
        ASSERT_TRUE(font) << LoadError();
        // Tabs are taken out first because GetGlyph gives null for them by design.
        for (const std::string& line :
            std::vector<std::string> { WithoutTabs(scrollText), credits[0], credits[1], credits[2] })
            for (char c : line)
                EXPECT_NE(font->GetGlyph(static_cast<unsigned char>(c)), nullptr) << "'" << c << "' at " << size;
    }
}

// Text is measured without kerning: any adjustment between pairs would make TextWidth differ from
// this sum.
TEST_F(FontTest, WidthIsTheSumOfTheAdvances)
{
    auto font = LoadImageFont(fontUrl, 40, SMOOTHFONT);
    ASSERT_TRUE(font) << LoadError();
    // The empty string is included to check that it measures 0.
    for (const std::string& line : { scrollText, credits[0], credits[1], credits[2], std::string() }) {
        int sum = 0;
        // The cast to unsigned char keeps a negative char from turning into a huge code point.
        // Characters without a glyph, such as the tabs, add nothing.
        for (char c : line)
            if (const Glyph* g = font->GetGlyph(static_cast<unsigned char>(c)))
                sum += g->advance;
        EXPECT_EQ(font->TextWidth(line), sum) << line;
    }
    // A space is drawn as nothing but moves the pen.
    const Glyph* space = font->GetGlyph(' ');
    ASSERT_TRUE(space);
    EXPECT_GT(space->advance, 0);
    EXPECT_TRUE(space->coverage.empty());
}

TEST_F(FontTest, GlyphsAreKeptFromTheirFirstUse)
{
    auto font = LoadImageFont(fontUrl, 130, SMOOTHFONT);
    ASSERT_TRUE(font) << LoadError();
    const Glyph* first = font->GetGlyph('Q');
    ASSERT_TRUE(first);
    // Brings many more glyphs into use, so a store that moved its entries as it grew would change
    // the pointer compared next.
    font->TextWidth(scrollText);
    EXPECT_EQ(font->GetGlyph('Q'), first);
    EXPECT_EQ(font->GetGlyph(0x2603), font->GetGlyph(0x2603)); // no glyph either time, or the same one
}

TEST_F(FontTest, MeasuringAKnownLineAllocatesNothing)
{
    auto font = LoadImageFont(fontUrl, 130, SMOOTHFONT);
    ASSERT_TRUE(font) << LoadError();
    // This first call brings in each glyph of the line, so it has to come before the allocation
    // count is taken.
    const int width = font->TextWidth(scrollText);
    const long before = allocations.load();
    int again = 0;
    for (int frame = 0; frame < 100; ++frame)
        again = font->TextWidth(scrollText);
    EXPECT_EQ(allocations.load(), before);
    EXPECT_EQ(again, width);
}

// Anti-aliased 8-bit coverage, top row first, each row width bytes long.
TEST_F(FontTest, GlyphBitmapsAreAntiAliasedRowsTopFirst)
{
    for (int size : { 130, 40, 17 }) {
        auto font = LoadImageFont(fontUrl, size, SMOOTHFONT);
        ASSERT_TRUE(font) << LoadError();
        // The stem of l is a plain upright bar: every row alike. Rows copied
        // with the wrong stride would slant it.
        const Glyph* bar = font->GetGlyph('l');
        ASSERT_TRUE(bar);
        ASSERT_GT(bar->width, 0);
        // One byte per pixel with no padding between rows, so row y starts at y * width.
        ASSERT_EQ(bar->coverage.size(), static_cast<std::size_t>(bar->width * bar->height));
        for (int y = 1; y < bar->height; ++y)
            EXPECT_TRUE(std::equal(
                bar->coverage.begin(), bar->coverage.begin() + bar->width, bar->coverage.begin() + y * bar->width))
                << "row " << y << " at " << size;
        EXPECT_GT(bar->top, 0);
        // One pixel of slack leaves room for a soft edge that spills past the advance.
        EXPECT_LE(bar->left + bar->width, bar->advance + 1);

        // An o has soft edges: coverage between none and full.
        const Glyph* o = font->GetGlyph('o');
        ASSERT_TRUE(o);
        const auto [lo, hi] = std::minmax_element(o->coverage.begin(), o->coverage.end());
        EXPECT_EQ(*lo, 0);
        EXPECT_EQ(*hi, 255);
        // A glyph drawn in plain black and white would hold only 0 and 255 and fail here.
        EXPECT_TRUE(std::any_of(o->coverage.begin(), o->coverage.end(), [](auto v) { return v > 40 && v < 215; }));

        // A V is wide at the top and narrow at the bottom.
        const Glyph* v = font->GetGlyph('V');
        ASSERT_TRUE(v && v->height > 2);
        // Counts the pixels of one row that are at least half covered, so faint edge pixels do not
        // blur the comparison.
        const auto inked = [&](int row) {
            return std::count_if(v->coverage.begin() + row * v->width, v->coverage.begin() + (row + 1) * v->width,
                [](auto c) { return c >= 128; });
        };
        // Rows stored bottom first would turn the V over and reverse this result.
        EXPECT_GT(inked(0), inked(v->height - 1)) << size;
    }
}

TEST_F(FontTest, AscenderIsAWholePixelLineAboveEveryAsciiGlyph)
{
    for (int size : { 130, 40 }) {
        auto font = LoadImageFont(fontUrl, size, SMOOTHFONT);
        ASSERT_TRUE(font) << LoadError();
        int tallest = 0;
        // Runs over the printable ASCII characters from '!' to '~', leaving out the space.
        for (char32_t c = 0x21; c < 0x7F; ++c)
            if (const Glyph* g = font->GetGlyph(c))
                tallest = std::max(tallest, g->top);
        EXPECT_GE(font->Ascender(), tallest) << size;
        EXPECT_GE(font->Ascender(), font->GetGlyph('M')->top);
        EXPECT_LE(font->Ascender(), size) << size;
        // Together with the check above, the ascender must lie above half the pixel size and at
        // most at the full size: 66 to 130 for the big font.
        EXPECT_GT(font->Ascender(), size / 2) << size;
    }
}

TEST(Utf8, DecodesAndReplacesInvalidBytes)
{
    struct Case {
        std::string bytes;
        std::vector<char32_t> chars;
    };
    // Some literals are split in two because a hex escape takes every hex digit that follows:
    // "\xC3A" would be read as one escape. As a worked case, E2 82 AC gives 0x2000 + 0x80 + 0x2C =
    // 0x20AC.
    const std::vector<Case> cases = {
        { "Ab", { 'A', 'b' } },
        { "\xC3\xA9", { 0xE9 } },
        { "\xE2\x82\xAC!", { 0x20AC, '!' } },
        { "\xF0\x9F\x98\x80", { 0x1F600 } },
        { "\x80", { 0xFFFD } }, // a stray continuation byte
        { "\xC3", { 0xFFFD } }, // cut short at the end
        { "\xC3"
          "A",
            { 0xFFFD, 'A' } }, // cut short before a plain character
        { "\xC0\xAF", { 0xFFFD, 0xFFFD } }, // overlong lead byte
        { "\xE0\x80\xAF", { 0xFFFD } }, // overlong three-byte form
        { "\xED\xA0\x80", { 0xFFFD } }, // a surrogate
        { "\xF4\x90\x80\x80", { 0xFFFD } }, // beyond U+10FFFF
        { "\xFF"
          "a",
            { 0xFFFD, 'a' } },
    };
    for (const Case& c : cases) {
        std::vector<char32_t> got;
        // NextChar moves pos forward itself, and the loop ends only because even an invalid byte
        // advances it. The number of replacements therefore shows how many bytes each bad sequence
        // used up.
        for (std::size_t pos = 0; pos < c.bytes.size();)
            got.push_back(NextChar(c.bytes, pos));
        EXPECT_EQ(got, c.chars) << testing::PrintToString(c.bytes);
    }
}

TEST_F(FontTest, WidthOfUtf8TextCountsCharactersNotBytes)
{
    auto font = LoadImageFont(fontUrl, 40, SMOOTHFONT);
    ASSERT_TRUE(font) << LoadError();
    const Glyph* e = font->GetGlyph(0xE9);
    const Glyph* bad = font->GetGlyph(0xFFFD);
    // Four bytes but three characters; measuring byte by byte would look up U+00C3 and U+00A9
    // instead of U+00E9.
    EXPECT_EQ(font->TextWidth("x\xC3\xA9x"), 2 * font->GetGlyph('x')->advance + (e ? e->advance : 0));
    // The second C3 cannot continue the first, so each becomes its own replacement character.
    EXPECT_EQ(font->TextWidth("\xC3\xC3"), 2 * (bad ? bad->advance : 0));
}

TEST_F(FontTest, BrokenFontsGiveNothingAndAReason)
{
    const std::vector<unsigned char>& good = FontBytes();
    // The buffers are static because the registrations outlast this test. The multiply and shift
    // fill this one with the same scrambled bytes on each run, for example 187 at index 1.
    static std::vector<unsigned char> garbage(4096);
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    static const std::vector<unsigned char> head(good.begin(), good.begin() + 12);
    // A TrueType file starts with a 12-byte header and 16-byte table records, so 100 bytes end in
    // the middle of the sixth record.
    static const std::vector<unsigned char> directory(good.begin(), good.begin() + 100);
    static const unsigned char empty[1] = {};
    IncbinAdd("font_garbage.ttf", garbage.data(), garbage.size());
    IncbinAdd("font_head.ttf", head.data(), head.size());
    IncbinAdd("font_directory.ttf", directory.data(), directory.size());
    IncbinAdd("font_empty.ttf", empty, 0);

    struct Case {
        std::string url;
        int size;
        std::string reason;
    };
    const std::vector<Case> cases = {
        { "incbin::font_garbage.ttf", 40, "not a font" },
        { "incbin::font_head.ttf", 40, "not a font" },
        { "incbin::font_directory.ttf", 40, "not a font" },
        { "incbin::font_empty.ttf", 40, "empty" },
        { "incbin::font_missing.ttf", 40, "no file registered" },
        { fontUrl, 0, "pixel size" },
        { fontUrl, -130, "pixel size" },
    };
    for (const Case& c : cases) {
        // Cleared before each load so that the reason left by the previous case cannot satisfy the
        // checks.
        SetLoadError("");
        EXPECT_EQ(LoadImageFont(c.url, c.size, SMOOTHFONT), nullptr) << c.url;
        // Searching backwards from position 0 can only match at the start, so this tests that the
        // message begins with the address as it was passed.
        EXPECT_EQ(LoadError().rfind(c.url + ": ", 0), 0u) << LoadError();
        EXPECT_NE(LoadError().find(c.reason), std::string::npos) << LoadError();
    }
}

TEST_F(FontTest, OpensFromAStreamThatIsNotInMemory)
{
    const auto& bytes = FontBytes();
    auto embedded = LoadImageFont(fontUrl, 40, SMOOTHFONT);
    // This overload takes a stream and a name, and the name stands where the address would in
    // error messages, as in "short: " below.
    auto streamed = LoadImageFont(std::make_shared<ChunkedStream>(bytes, 1000), "file", 40, SMOOTHFONT);
    ASSERT_TRUE(embedded && streamed) << LoadError();
    EXPECT_EQ(streamed->TextWidth(scrollText), embedded->TextWidth(scrollText));
    EXPECT_EQ(streamed->GetGlyph('Q')->coverage, embedded->GetGlyph('Q')->coverage);

    // The stream gives out before its end.
    EXPECT_EQ(LoadImageFont(std::make_shared<ChunkedStream>(bytes, 1000, bytes.size() / 2), "short", 40, SMOOTHFONT),
        nullptr);
    EXPECT_EQ(LoadError(), "short: could not read the whole file");
    // A null stream must be refused with a named reason, not dereferenced.
    EXPECT_EQ(LoadImageFont(Ref<TStream>(), "none", 40, SMOOTHFONT), nullptr);
    EXPECT_EQ(LoadError().rfind("none: ", 0), 0u);
}

// A font cut off part way may still open; whatever it gives, glyphs and widths must not crash.
TEST_F(FontTest, TruncatedFontsNeverCrash)
{
    const std::vector<unsigned char>& good = FontBytes();
    // When the outer vector grows, the inner ones are moved and keep their buffers, so addresses
    // registered in earlier rounds stay valid.
    static std::vector<std::vector<unsigned char>> cuts;
    for (std::size_t len : { good.size() / 4, good.size() / 2, good.size() - 1 }) {
        cuts.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len));
        // The length makes each name unique; a repeated name would be ignored and the earlier cut
        // opened again.
        const std::string name = "font_cut_" + std::to_string(len) + ".ttf";
        IncbinAdd(name, cuts.back().data(), cuts.back().size());
        auto font = LoadImageFont("incbin::" + name, 40, SMOOTHFONT);
        if (!font) {
            EXPECT_FALSE(LoadError().empty());
            continue;
        }
        for (char32_t c = 0; c < 0x250; ++c) {
            if (const Glyph* g = font->GetGlyph(c)) {
                EXPECT_EQ(g->coverage.size(), static_cast<std::size_t>(g->width * g->height));
            }
        }
        font->TextWidth(scrollText);
    }
}

} // namespace

namespace
{

// A font the fuzzer made: its broken outline for "M" renders 7728 x 4478 at 98 pixels.
TEST(BrokenFont, GlyphManyTimesItsSizeIsRefused)
{
    const auto bytes = ReadFile(std::string(SOURCE_DIR) + "/tests/fuzz/corpus/font/huge-glyph");
    ASSERT_FALSE(bytes.empty());
    // The bytes are declared before the font and so outlive it. Opening must succeed, since only
    // the one glyph is refused.
    auto font = LoadImageFont(CreateMemoryStream(bytes.data(), bytes.size()), "huge", 98, SMOOTHFONT);
    ASSERT_TRUE(font) << LoadError();
    // At one byte per pixel that bitmap would take about 34.6 million bytes, at nearly 79 times
    // the pixel size in width.
    EXPECT_EQ(font->GetGlyph('M'), nullptr);
    EXPECT_EQ(font->TextWidth("M"), 0);
}

} // namespace
