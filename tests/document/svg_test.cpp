/*
 * Tests SVG in both directions: text read into a display list, and device calls written out as SVG
 * files. For reading, trace_svg parses the text, replays the list on a tracing device and returns
 * the trace or the error as one string, leaving the page size in size_. For writing, svg_of runs a
 * scene on an SVG device and returns the finished file, which tests search for substrings, count
 * with count_of and pass to xml_complaints. Several tests loop over tables of cases, and the
 * device is also driven through a document writer that makes a file for each page.
 */
#include "kelvo/convenience.h"
#include "kelvo/svg.h"

#include "document/drawing.h"
#include "helpers/files.h"
#include "helpers/processor_time.h"

namespace kx::test {
namespace {

using namespace std::string_literals;
using testing::HasSubstr, testing::Not;

// Both helpers turn their result into text, so a test can look for substrings and count them
// instead of comparing pixels.
class SvgTest : public DrawingTest {
protected:
    /// What the drawing puts on a device, or the error that ends it.
    std::string trace_svg(std::string_view svg)
    {
        std::string trace;
        // Parsing the text and running the list share one error_of, so a failure in either comes
        // back the same way. The list is owned inside the lambda and is gone before the function
        // returns.
        const std::string error = error_of([&] {
            float width, height;
            const auto list = own(kx_new_display_list_from_svg(ctx, buffer_of(svg).get(), &width, &height));
            // Set only once the list has been made: after a parse error size_ still holds what the
            // previous call left there.
            size_ = {width, height};
            trace = trace_of([&](kx_device *dev) {
                kx_run_display_list(ctx, list.get(), dev, kx_identity, kx_infinite_rect, nullptr);
            });
        });
        // The prefix lets a test tell an error from a trace; an error stands in for the whole
        // trace, whatever had been drawn before it.
        return error.empty() ? trace : "error: " + error;
    }

    /// A whole file from what a scene draws on a page of 200 by 100 points.
    std::string svg_of(const Scene &scene, kx_svg_text_format text = KX_SVG_TEXT_AS_PATH)
    {
        // The final 1 makes the device define an image once and refer to it; the image test passes
        // 0 in that place and gets a copy for each fill.
        return output_of([&](kx_output *out) { run(scene, kx_new_svg_device(ctx, out, 200, 100, text, 1)); });
    }

    static size_t count_of(std::string_view text, std::string_view part)
    {
        size_t count = 0;
        // The search moves on by one character, not by the length of the part, so overlapping
        // matches count too. A part such as "<g" also matches longer element names that begin with
        // it.
        for (size_t at = text.find(part); at != text.npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    kx_point size_{};
};

// Colour components are clamped and scaled to the range 0 to 1: 300 becomes 1, -4 becomes 0, and
// 51 of 255 is .2. For T after C the control point is the current point (10,0), so as a cubic the
// second control point has x = 20 + 2/3 * (10 - 20) = 13.333333. For S after C the earlier control
// point (10,10) is mirrored at (10,0), which gives (10,-10).
TEST_F(SvgTest, ReadsNumbersColoursAndCurvesWhole)
{
    const struct {
        const char *element, *expected;
    } cases[] = {
        // More digits than a float holds are one argument.
        {"<rect width='1' height='1' transform='scale(2.50000000000000000001)'/>", "matrix=\"2.5 0 0 2.5 0 0\""},
        {"<rect width='1' height='1' transform='rotate(6.123233995736766e-17)'/>", "<fill_path"},
        {"<rect width='1' height='1' fill='rgb(300,-4,50%)'/>", "color=\"1 0 .5\""},
        {"<rect width='1' height='1' fill=' rgb( 0 , 51 , 0 ) '/>", "color=\"0 .2 0\""},
        // A smooth curve after one of the other kind reflects nothing.
        {"<path d='M 0 0 Q 10 20 20 0 S 30 0 40 0'/>", "<curveto x1=\"20\" y1=\"0\" x2=\"30\" y2=\"0\""},
        {"<path d='M 0 0 C 0 10 10 10 10 0 T 20 0'/>", "<curveto x1=\"10\" y1=\"0\" x2=\"13.333333\" y2=\"0\""},
        {"<path d='M 0 0 C 0 10 10 10 10 0 S 30 0 40 0'/>", "<curveto x1=\"10\" y1=\"-10\" x2=\"30\" y2=\"0\""},
    };
    for (const auto &test : cases)
        EXPECT_THAT(trace_svg("<svg>"s + test.element + "</svg>"), HasSubstr(test.expected)) << test.element;
}

// Paint such as a stroke colour passes from a group to its children, while stroke-width goes back
// to 1 unless the child asks for it with 'inherit'.
TEST_F(SvgTest, InheritsPaintButNotThePen)
{
    // An element's opacity and fill-opacity multiply, .5 * .5 = .25, but the opacity of nested
    // groups does not: two groups of .5 still give .5. A symbol draws nothing where it stands,
    // only through a use, whose x becomes a translation.
    const struct {
        const char *elements, *expected, *absent;
    } cases[] = {
        {"<rect width='1' height='1'/>", "<fill_path winding=\"nonzero\" colorspace=\"DeviceRGB\" color=\"0 0 0\"",
         "<stroke_path"},
        {"<line x2='5' y2='5'/><polyline points='0 0 5 5 9 0'/>", "", "_path"},
        {"<rect width='1' height='1' fill='none' stroke='red'/>", "linewidth=\"1\" miterlimit=\"4\"", "<fill_path"},
        {"<g stroke='red' stroke-width='5'><rect width='1' height='1'/></g>", "linewidth=\"1\"", "linewidth=\"5\""},
        {"<g stroke='red' stroke-width='5'><rect width='1' height='1' stroke-width='inherit'/></g>", "linewidth=\"5\"",
         "linewidth=\"1\""},
        {"<g opacity='.5'><rect width='1' height='1' fill-opacity='.5'/></g>", "alpha=\".25\"", "alpha=\".5\""},
        {"<g opacity='.5'><g opacity='.5'><rect width='1' height='1'/></g></g>", "alpha=\".5\"", "alpha=\".25\""},
        {"<rect width='1' height='1' fill-rule='evenodd'/>", "winding=\"eofill\"", "nonzero"},
        {"<symbol id='s'><rect width='1' height='1'/></symbol>", "", "_path"},
        {"<symbol id='s'><rect width='1' height='1'/></symbol><use xlink:href='#s' x='3'/>", "matrix=\"1 0 0 1 3 0\"",
         "error"},
    };
    for (const auto &test : cases) {
        const std::string trace = trace_svg("<svg>"s + test.elements + "</svg>");
        // Each trace is tested for what must be there and for what must not, since a wrongly
        // inherited value shows up only as an extra or different attribute.
        EXPECT_THAT(trace, AllOf(HasSubstr(test.expected), Not(HasSubstr(test.absent)))) << test.elements;
    }
}

// An unreadable value costs its own attribute and no more: a fill falls back to black, a stroke to
// none, and a transform to identity.
TEST_F(SvgTest, IgnoresAValueItCannotReadAndDrawsTheRest)
{
    // An attribute is taken whole or not at all. In 'scale(2) turn(1)' the valid scale is dropped
    // along with the unknown function, and in the path with 'X' the line to (5,5) before the error
    // is not drawn either, though the rect that follows is. A miter limit of '1in' is converted as
    // a length, to 72.
    const struct {
        const char *elements, *expected, *absent, *warning;
    } cases[] = {
        // Colour keywords are exact, and a function takes only its own count of numbers.
        {"<rect width='1' height='1' fill=' green '/><rect width='2' height='2' fill='Green'/>", "color=\"0 0 0\"",
         ".5019608", "cannot recognize color syntax: 'Green'"},
        {"<rect width='1' height='1' fill='currentColor' stroke='url(#g)'/><rect width='2' height='2' fill='red'/>",
         "color=\"0 0 0\"", "<stroke_path", "ignoring the fill attribute"},
        {"<rect width='1' height='1' fill='url(#g)'/>", "color=\"0 0 0\"", "error", "ignoring the fill attribute"},
        {"<rect width='1' height='1' transform='translate(5)'/>", "matrix=\"1 0 0 1 0 0\"", "matrix=\"1 0 0 1 5",
         "wrong number of arguments to translate(): 1"},
        {"<rect width='1' height='1' transform='rotate(90, 10, 0)'/>", "matrix=\"1 0 0 1 0 0\"", "error",
         "wrong number of arguments to rotate(): 3"},
        {"<rect width='1' height='1' transform='scale(2) turn(1)'/>", "matrix=\"1 0 0 1 0 0\"", "matrix=\"2",
         "ignoring the transform attribute"},
        {"<rect width='1' height='1' stroke='red' stroke-miterlimit='1in'/>", "miterlimit=\"72\"", "error", ""},
        // Path data in error draws nothing, nor does data that does not begin with a moveto.
        {"<path d='L 10 10 M 0 0 L 5 5'/>", "", "_path", "path data must begin with a moveto"},
        {"<path d='5 5 L 10 10'/>", "", "_path", "path data must begin with a command"},
        {"<path d='M 0 0 L 5 5 X 3 L 7 7'/><rect width='2' height='2'/>", "<lineto x=\"2\" y=\"2\"", "x=\"5\"",
         "ignoring the d attribute: unrecognized command in path data: 'X'"},
    };
    for (const auto &test : cases) {
        std::string trace;
        // The trace is assigned inside the lambda so that one run yields both the warnings and the
        // drawing.
        const std::string messages = messages_of([&] { trace = trace_svg("<svg>"s + test.elements + "</svg>"); });
        EXPECT_THAT(trace, AllOf(HasSubstr(test.expected), Not(HasSubstr(test.absent)))) << test.elements;
        // A case with no warning text demands the opposite, that the value was accepted without a
        // message about ignoring it.
        if (*test.warning)
            EXPECT_THAT(messages, HasSubstr(test.warning)) << test.elements;
        else
            EXPECT_THAT(messages, AllOf(Not(HasSubstr("ignoring")), Not(HasSubstr("path data")))) << test.elements;
    }
}

TEST_F(SvgTest, TakesThePageSizeFromTheRoot)
{
    const struct {
        const char *attributes;
        float width, height;
    } cases[] = {
        {"", 612, 792},
        {"viewBox='0,0,30,40'", 30, 40},
        {"viewBox='0 0 30'", 612, 792},
        {"width='100mm'", 283.46457f, 792},
        {"width='50' viewBox='0 0 30 40'", 50, 792},
    };
    for (const auto &test : cases) {
        // Called for size_ alone; the trace is thrown away.
        trace_svg("<svg "s + test.attributes + "/>");
        EXPECT_FLOAT_EQ(size_.x, test.width) << test.attributes;
        EXPECT_FLOAT_EQ(size_.y, test.height) << test.attributes;
    }
}

// A zero width or height is a valid size, so both the list and the pixmap must be made without an
// error.
TEST_F(SvgTest, ADrawingWithoutAreaDrawsToAnEmptyPixmap)
{
    for (const char *size : {"width='0' height='2'", "width='2' height='0'"}) {
        float width, height;
        const auto list = own(kx_new_display_list_from_svg(
            ctx,
            buffer_of("<svg xmlns='http://www.w3.org/2000/svg' "s + size + "><rect width='5' height='5'/></svg>").get(),
            &width, &height));
        for (const bool alpha : {false, true}) {
            const auto pix =
                own(kx_new_pixmap_from_display_list(ctx, list.get(), kx_identity, kx_device_rgb(ctx), alpha));
            // The product is 0 as soon as one side is, so the check holds whether or not the other
            // side keeps its 2 units.
            EXPECT_EQ(kx_pixmap_width(ctx, pix.get()) * kx_pixmap_height(ctx, pix.get()), 0) << size;
        }
    }
}

// Each input here is small to write but would be endless or enormous to draw naively, so it must
// end in an error or in a bounded drawing.
TEST_F(SvgTest, EndsCyclesExplosionsAndHugeAnglesPromptly)
{
    // The long attribute makes each drawing of the rect cost as much as a thousand elements.
    std::string doubling = "<svg><rect id='u0' width='1' height='1' class='" + std::string(64'000, 'x') + "'/>";
    // Every group uses the one below it twice, so the use of u40 stands for 2^40 rects, about
    // 10^12, from only 40 short groups.
    for (int i = 1; i <= 40; ++i)
        doubling += "<g id='u" + std::to_string(i) + "'><use xlink:href='#u" + std::to_string(i - 1) +
                    "'/><use xlink:href='#u" + std::to_string(i - 1) + "'/></g>";
    doubling += "<use xlink:href='#u40'/></svg>";
    // 300 groups inside each other exceed the nesting limit even though there is nothing in them
    // to draw.
    std::string deep = "<svg>";
    for (int i = 0; i < 300; ++i)
        deep += "<g>";
    for (int i = 0; i < 300; ++i)
        deep += "</g>";
    deep += "</svg>";

    EXPECT_THAT(trace_svg(doubling), HasSubstr("too many svg elements drawn through use"));
    EXPECT_THAT(trace_svg(deep), HasSubstr("svg elements nested too deeply"));

    // Group a uses itself, and b and c use each other. A use that leads back to an element already
    // being drawn is skipped without an error, so the rect in a is drawn once.
    const std::string cycle =
        trace_svg("<svg><g id='a'><rect width='1' height='1'/><use xlink:href='#a'/>"
                  "<g id='b'><use xlink:href='#c'/></g><g id='c'><use xlink:href='#b'/></g></g></svg>");
    EXPECT_EQ(count_of(cycle, "<fill_path"), 1u);

    // Angles this large must still be brought into range in a bounded number of steps, and the
    // shape must still be drawn.
    for (const char *element :
         {"<rect width='1' height='1' transform='rotate(1e30)'/>", "<path d='M 0 0 A 5 5 1e30 1e30 -1e30 10 0'/>"})
        EXPECT_THAT(trace_svg("<svg>"s + element + "</svg>"), HasSubstr("<fill_path")) << element;
}

/// Levels of groups that each use the level below `fan_out` times, over one rect, and a use of the top level.
std::string fan_out_of(int levels, int fan_out, const std::string &below_top = "")
{
    // The text grows with levels * fan_out while the rects drawn grow as fan_out to the power of
    // levels: 8 levels of 10 make 80 uses in the groups but 10^8 rects.
    std::string svg = "<svg><defs><rect id='l0' width='1' height='1'/>";
    for (int level = 1; level <= levels; ++level) {
        svg += "<g id='l" + std::to_string(level) + "'>";
        for (int i = 0; i < fan_out; ++i)
            svg += "<use xlink:href='#l" + std::to_string(level - 1) + "'/>";
        // The extra elements go into the group just below the top one, so they are repeated as
        // often as the top group uses it.
        svg += (level == levels - 1 ? below_top : "") + "</g>";
    }
    return svg + "</defs><use xlink:href='#l" + std::to_string(levels) + "'/></svg>";
}

TEST_F(SvgTest, EndsAUseFanOutPastTheBudgetBeforeDrawingIt)
{
    // 10^8 rects: counted as far as the budget goes, in well under a second of the process's time, and none drawn.
    const double start = processor_seconds();
    // The whole string is compared, so nothing but the error may come back.
    EXPECT_EQ(trace_svg(fan_out_of(8, 10)), "error: too many svg elements drawn through use");
    // Processor time is measured rather than elapsed time, so a busy machine does not make the
    // test fail.
    EXPECT_LT(processor_seconds() - start, 2.0);

    // Within the budget every rect is drawn, also where a use inside the fan-out is circular and so counted afresh.
    EXPECT_EQ(count_of(trace_svg(fan_out_of(3, 10)), "<fill_path"), 1000u);
    // The extra uses sit in l2, which l3 uses 10 times. The use of l3 is circular there and adds
    // nothing; the use of l1 adds 10 rects each time, so 10 * 10 come on top of the 1000.
    EXPECT_EQ(count_of(trace_svg(fan_out_of(3, 10, "<use xlink:href='#l3'/><use xlink:href='#l1'/>")), "<fill_path"),
              1000u + 10 * 10);
}

// The number of curves follows from the sweep: 180 degrees need two and 270 need three. In the
// first case the centre is (10,0), so the top of the arc is (10,-10), and the control point before
// it lies 10 * .5522847 to the left, at x = 4.4771525.
TEST_F(SvgTest, DrawsAnArcAsCurvesOfAtMostAQuarterTurn)
{
    const struct {
        const char *data;
        size_t curves;
        const char *expected;
    } cases[] = {
        {"M 0 0 A 10 10 0 0 1 20 0", 2, "x2=\"4.4771525\" y2=\"-10\" x3=\"10\" y3=\"-10\"/>"},
        // A half turn in two quarters; the long way round in three, ending where the data says.
        {"M 0 0 A 10 10 0 1 0 10 10", 3, "x3=\"10\" y3=\"10\"/>"},
        {"M 0 0 a 0.5 0.5 0 0 1 1 0", 2, "x3=\"1\" y3=\"0\"/>"},
    };
    for (const auto &test : cases) {
        const std::string trace = trace_svg("<svg><path d='"s + test.data + "'/></svg>");
        EXPECT_EQ(count_of(trace, "<curveto"), test.curves) << test.data << trace;
        // A line would mean that the arc had been replaced by its chord or joined to its end point
        // by a straight piece.
        EXPECT_EQ(count_of(trace, "<lineto"), 0u) << test.data;
        EXPECT_THAT(trace, HasSubstr(test.expected)) << test.data;
    }
}

// The same check is reached by two routes, making a display list directly and opening a document,
// and both must give the same message.
TEST_F(SvgTest, RefusesARootThatIsNoSvgElement)
{
    EXPECT_EQ(trace_svg("<g/>"), "error: expected svg element (found g)");
    EXPECT_EQ(trace_svg("<?xml version='1.0'?><!-- nothing -->"), "error: expected svg element (found none)");
    EXPECT_THAT(trace_svg("<svg version='1e30'/>"), Not(HasSubstr("error")));

    // As a document, before any page of it is loaded.
    kx_register_document_handler(ctx, &svg_document_handler);
    // Opens the document and drops it at once, so an error can come only from the opening itself.
    // The stream is owned separately and released after the document.
    const auto open = [&](std::string_view text) {
        const auto stream = own(kx_open_buffer(ctx, buffer_of(text).get()));
        kx_drop_document(ctx, kx_open_document_with_stream(ctx, "svg", stream.get()));
    };
    EXPECT_EQ(error_of([&] { open("plain text\n"); }), "expected svg element (found none)");
    EXPECT_EQ(error_of([&] { open("<svg/>"); }), "");
}

TEST_F(SvgTest, WritesClipRulesAndStrokeWidthsInTheirOwnUnits)
{
    const auto path = path_of({1, 1, 2, 2});
    const std::string file = svg_of([&](kx_device *dev) {
        // The 1 asks for the even-odd rule. On a clip it has to be written as clip-rule, since SVG
        // does not apply fill-rule to the contents of a clipPath.
        kx_clip_path(ctx, dev, path.get(), 1, kx_identity, kx_infinite_rect);
        kx_stroke_state thin = kx_default_stroke_state;
        thin.line_width = 0.01f;
        kx_stroke_path(ctx, dev, path.get(), &thin, kx_scale(100, 100), kx_device_gray(ctx), black, 1, nullptr);
        thin.line_width = 0;
        kx_stroke_path(ctx, dev, path.get(), &thin, kx_identity, kx_device_gray(ctx), black, 1, nullptr);
        thin.line_width = 0.5f;
        kx_stroke_text(ctx, dev, text_at(10, 50, "a", 10).get(), &thin, kx_scale(2, 2), kx_device_gray(ctx), black, 1,
                       nullptr);
        kx_pop_clip(ctx, dev);
    });
    EXPECT_EQ(xml_complaints(file), "");
    EXPECT_THAT(file, AllOf(HasSubstr(" clip-rule=\"evenodd\""), Not(HasSubstr("fill-rule")),
                            HasSubstr("stroke-width=\".01\""), HasSubstr("stroke-width=\"1\""),
                            HasSubstr("stroke-width=\".05\"")));
}

// Definitions such as masks are shared by reference, so they must not end up inside another
// definition that is still being written.
TEST_F(SvgTest, EmbedsAnImageOnceAndHoldsDefinitionsBackUntilTheOuterEnds)
{
    const auto image = small_image();
    const auto scene = [&](kx_device *dev) {
        kx_fill_image(ctx, dev, image.get(), kx_scale(10, 10), 1, nullptr);
        kx_fill_image(ctx, dev, image.get(), kx_scale(20, 20), 1, nullptr);
    };
    const std::string reused = svg_of(scene);
    EXPECT_EQ(count_of(reused, "<symbol id=\"im"), 1u);
    EXPECT_EQ(count_of(reused, "<use xlink:href=\"#im"), 2u);
    // With reuse off, each fill carries its own image element and no symbol is written.
    const std::string copied =
        output_of([&](kx_output *out) { run(scene, kx_new_svg_device(ctx, out, 200, 100, KX_SVG_TEXT_AS_PATH, 0)); });
    EXPECT_EQ(count_of(copied, "<image "), 2u);
    EXPECT_EQ(count_of(copied, "<symbol"), 0u);

    const std::string file = svg_of([&](kx_device *dev) {
        kx_begin_tile(ctx, dev, {0, 0, 200, 100}, {0, 0, 10, 10}, 10, 10, kx_identity);
        // The mask is begun while the tile is open, so its definition has to wait until the
        // pattern has been closed. The pop below ends the masking that end_mask put in force.
        kx_begin_mask(ctx, dev, {0, 0, 10, 10}, 1, nullptr, nullptr, nullptr);
        fill(dev, {0, 0, 5, 5});
        kx_end_mask(ctx, dev);
        fill(dev, {0, 0, 10, 10});
        kx_pop_clip(ctx, dev);
        kx_end_tile(ctx, dev);
        // Half gray is 127.5 of 255 and rounds up to 128, hence #808080.
        const float gray = 0.5f;
        kx_fill_path(ctx, dev, path_of({0, 0, 1, 1}).get(), 0, kx_identity, kx_device_gray(ctx), &gray, 0.5f, nullptr);
    });
    EXPECT_EQ(xml_complaints(file), "");
    EXPECT_LT(file.find("</pattern>"), file.find("<mask"));
    EXPECT_THAT(file, HasSubstr("fill=\"#808080\" fill-opacity=\".5\""));
}

// The %d in the name is replaced by the page number, starting at 1.
TEST_F(SvgTest, WriterPutsEachPageInAFileOfItsOwn)
{
    const TempFolder folder;
    const auto write = [&](const char *options, bool with_text) {
        const auto writer = own(kx_new_document_writer(ctx, (folder / "p%d.svg").c_str(), nullptr, options));
        for (const char *word : {"one", "two"}) {
            kx_device *dev = kx_begin_page(ctx, writer.get(), page_box);
            if (with_text)
                show(dev, 10, 50, word);
            fill(dev, {1, 2, 3, 4});
            kx_fill_image(ctx, dev, small_image().get(), kx_scale(10, 10), 1, nullptr);
            kx_end_page(ctx, writer.get());
        }
        kx_close_document_writer(ctx, writer.get());
    };
    write("text=text", true);
    // The second file is the one examined, because it must define the image again: a reference
    // cannot rely on a symbol written to the first page's file.
    EXPECT_THAT(read_file(folder / "p2.svg"), AllOf(HasSubstr(">two</tspan>"), HasSubstr("<symbol id=\"im")));
    for (const char *page : {"p1.svg", "p2.svg"})
        EXPECT_EQ(xml_complaints(read_file(folder / page)), "") << page;
    // The file read next is the one these runs leave behind, so writing must still succeed after
    // the runs in which an allocation failed.
    fail_each_allocation([&] { write("no-reuse-images", false); });
    EXPECT_THAT(read_file(folder / "p1.svg"), AllOf(Not(HasSubstr("<symbol id=\"im")), HasSubstr("<image ")));
}

// Ignored text leaves no glyph in path mode but is kept as invisible text in text mode, where it
// can still be selected or searched.
TEST_F(SvgTest, DefinesEachGlyphOnceOrWritesTextElements)
{
    const auto scene = [&](kx_device *dev) {
        show(dev, 10, 50, "aba");
        show(dev, 10, 70, "b<&");
        kx_ignore_text(ctx, dev, text_at(10, 90, "x").get(), kx_identity);
    };
    const std::string glyphs = svg_of(scene);
    EXPECT_EQ(xml_complaints(glyphs), "");
    // The fixture's font shows every character with one glyph.
    EXPECT_EQ(count_of(glyphs, "<symbol id=\"font_"), 1u);
    // Three characters from each of the two shown strings; the ignored x adds none.
    EXPECT_EQ(count_of(glyphs, "<use xlink:href=\"#font_"), 6u);
    EXPECT_LT(glyphs.find("<symbol id=\"font_0_"), glyphs.find("<use"));

    const std::string text = svg_of(scene, KX_SVG_TEXT_AS_TEXT);
    EXPECT_EQ(xml_complaints(text), "");
    // The characters < and & must be escaped, or the file would no longer be XML.
    EXPECT_THAT(text, AllOf(HasSubstr(">aba</tspan>"), HasSubstr(">b&#x003c;&#x0026;</tspan>"),
                            HasSubstr(" fill-opacity=\"0\" xml:space=\"preserve\""), Not(HasSubstr("<symbol"))));
}

// Clips and layers may overlap on the device, but XML elements must nest. The scene covers both
// orders: a layer that ends inside an open clip, and a clip popped inside an open layer.
TEST_F(SvgTest, KeepsTheFileWellFormedWhateverEndsFirst)
{
    const std::string file = svg_of([&](kx_device *dev) {
        kx_begin_layer(ctx, dev, "outer");
        clip(dev, {0, 0, 50, 50});
        kx_end_layer(ctx, dev);
        fill(dev, {10, 10, 20, 20});
        kx_pop_clip(ctx, dev);

        clip(dev, {0, 0, 50, 50});
        kx_begin_layer(ctx, dev, "inner");
        kx_pop_clip(ctx, dev);
        fill(dev, {10, 10, 20, 20});
        kx_end_layer(ctx, dev);
    });
    EXPECT_EQ(xml_complaints(file), "");
    // The first fill stays inside its clip, which stays inside the layer.
    const size_t first_fill = file.find("<path d=\"M 10 10");
    // One group belongs to the layer and one to the clip, both opened before the fill.
    EXPECT_EQ(count_of(file.substr(0, first_fill), "<g"), 2u);
}

// At a step of 1e-6, covering 200 by 100 takes 2*10^8 by 10^8 copies, and a step of 0 would never
// advance. The number of copies is therefore capped, to 1025 uses for both tiles together. The
// endless shade is cut to the page and written as one image of 200 by 100.
TEST_F(SvgTest, BoundsTilesAndShadings)
{
    const std::string file = svg_of([&](kx_device *dev) {
        kx_begin_tile(ctx, dev, {0, 0, 200, 100}, {0, 0, 100, 100}, 1e-6f, 1e-6f, kx_identity);
        fill(dev, {0, 0, 1, 1});
        kx_end_tile(ctx, dev);
        kx_begin_tile(ctx, dev, {0, 0, 200, 100}, {0, 0, 100, 100}, 0, 0, kx_identity);
        fill(dev, {0, 0, 1, 1});
        kx_end_tile(ctx, dev);
        kx_fill_shade(ctx, dev, endless_shade().get(), kx_identity, 1, nullptr);
    });
    EXPECT_EQ(xml_complaints(file), "");
    EXPECT_EQ(count_of(file, "<use "), 1024u + 1u);
    EXPECT_THAT(file, HasSubstr("<image x=\"0\" y=\"0\" width=\"200\" height=\"100\""));
}

} // namespace
} // namespace kx::test
