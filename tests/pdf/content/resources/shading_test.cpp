/*
 * Loads shading dictionaries from PDF text and checks the resulting kx_shade: gradient tables,
 * function grids, mesh layout, matrix and background. The helper add_ramps writes the same green
 * to red gradient as several kinds of function, and radial wraps one of them in a complete
 * shading. The remaining tests cover repairs, malformed input and allocation failures.
 */
#include "graphics/refs.h"
#include "helpers/pdf_builder.h"

namespace kx::test {
namespace {

using namespace std::string_literals;
using testing::FloatNear, testing::Pointwise;

// C1 is the colour at 1, but the domain runs to 2. There the formula gives C0 + 2 * (C1 - C0),
// which is red, 1 0 0.
const char *const ramp = "<</FunctionType 2/Domain[0 2]/N 1/C0[0 1 0]/C1[.5 .5 0]>>";

class ShadingTest : public PdfTest {
protected:
    // Opens the file on first use, so streams must be added before the first load.
    Ref<kx_shade> load(const std::string &text)
    {
        if (!doc)
            doc = open(file);
        return own(pdf_load_shading(ctx, doc.get(), parse(text, doc.get()).get()));
    }

    // The function text is inserted as it is and may be a dictionary, an array, a reference or
    // null.
    static std::string radial(const std::string &function)
    {
        return "<</ShadingType 3/ColorSpace/DeviceRGB/Domain[0 2]/Coords[1 2 3 4 5 6]/Extend[false true]"
               "/Background[1 0 1]/Function " +
               function + ">>";
    }

    /// Every way to say: from green at 0 to red at 2.
    std::vector<std::string> add_ramps()
    {
        const std::string signature = "/Domain[0 2]/Range[0 1 0 1 0 1]";
        // C0 is left out where it is 0. Red, for example, has only C1[.5] and so reaches 1 at the
        // end of the domain.
        const std::string component = "<</FunctionType 2/Domain[0 2]/N 1";
        // The stitched version encodes its halves as 0 to 1 and 1 to 2, so the input passes
        // through unchanged. The calculator leaves t/2, 1 - t/2 and 0 on its stack.
        return {
            ramp,
            "["s + ramp + "]",
            "[" + component + "/C1[.5]>>" + component + "/C0[1]/C1[.5]>>" + component + "/C1[0]>>]",
            "<</FunctionType 3/Bounds[1]/Encode[0 1 1 2]/Functions["s + ramp + ramp + "]" + signature + ">>",
            ref(file.add_stream("/FunctionType 0/Size[2]/BitsPerSample 8" + signature, "\0\xFF\0\xFF\0\0"s)),
            ref(file.add_stream("/FunctionType 4" + signature, "{2 div 1 1 index sub 0}")),
        };
    }

    PdfBuilder file;
    Ref<pdf_document> doc;
};

TEST_F(ShadingTest, EveryKindOfFunctionGivesTheSameGradient)
{
    for (const std::string &function : add_ramps()) {
        const auto shade = load(radial(function));
        EXPECT_THAT(shade->u.gradient.coords[1], ElementsAre(4, 5, 6));
        EXPECT_THAT(shade->u.gradient.extend, ElementsAre(0, 1));
        for (const int i : {0, 100, 200, 255}) {
            // The 256 table entries spread evenly over the domain, so entry i is the share i / 255
            // of red, whatever the domain's end. The fourth value is the alpha.
            const float t = static_cast<float>(i) / 255;
            const std::vector<float> entry(shade->sample_table[i], shade->sample_table[i] + 4);
            EXPECT_THAT(entry, Pointwise(FloatNear(1e-5f), {t, 1 - t, 0.f, 1.f})) << function;
        }
    }
}

TEST_F(ShadingTest, OnlyAPatternHasAMatrixAndABackground)
{
    // The dictionary has a Background, but it is ignored when the shading is loaded directly. The
    // pattern below wraps the same shading and does use it.
    EXPECT_FALSE(load(radial(ramp))->use_background);

    Ref<kx_shade> shade;
    const std::string pattern =
        "<</PatternType 2/Matrix[2 0 0 2 0 0]/ExtGState<</ca .5>>/Shading" + radial(ramp) + ">>";
    // The alpha in ExtGState costs only a warning; the shading still loads.
    EXPECT_THAT(messages_of([&] { shade = load(pattern); }), HasSubstr("shading with alpha not supported"));
    EXPECT_EQ(shade->matrix.a, 2);
    EXPECT_TRUE(shade->use_background);
    EXPECT_EQ(shade->background[2], 1);
}

TEST_F(ShadingTest, FunctionOfTwoVariablesIsSampledRowByRow)
{
    // The program computes x + 100 * y, so each sample tells which point it was taken at.
    const int function = file.add_stream("/FunctionType 4/Domain[0 99 0 99]/Range[0 9999]", "{100 mul add}");
    const auto shade = load("<</ShadingType 1/ColorSpace/G/Domain[0 32 10 74]/Function " + ref(function) + ">>");
    // The grid has 33 points per row. Row 3, column 5 lies at x = 5 and y = 10 + 3 * 64 / 32 = 16,
    // which gives 1605. The last point is 32, 74.
    EXPECT_EQ(shade->u.function.grid_samples[3 * 33 + 5], 1605);
    EXPECT_EQ(shade->u.function.grid_samples[33 * 33 - 1], 7432);
}

TEST_F(ShadingTest, MeshLayoutIsRepairedWithWarnings)
{
    const int mesh = file.add_stream("/ShadingType 5/ColorSpace/RGB/VerticesPerRow 1/BitsPerCoordinate 16"
                                     "/BitsPerComponent 3/Decode[1 2 3 4 0 2]/Function "s +
                                         ramp,
                                     "data");
    Ref<kx_shade> shade;
    const std::string warnings = messages_of([&] { shade = load(ref(mesh)); });
    EXPECT_THAT(warnings, HasSubstr("Too few vertices per row (1)"));
    EXPECT_THAT(warnings, HasSubstr("Invalid number of bits per component (3)"));
    // This mesh type has no edge flags, so their missing bit count must not cause a warning.
    EXPECT_THAT(warnings, Not(HasSubstr("flag")));

    const kx_shade_mesh &layout = shade->u.mesh;
    EXPECT_THAT((std::array{layout.vertices_per_row, layout.bits_per_coordinate, layout.bits_per_component}),
                ElementsAre(2, 16, 8));
    // Decode covers x, y and one component, the function's input. The second component is not in
    // it and keeps the default maximum of 1.
    EXPECT_THAT((std::array{layout.x_min, layout.y_max, layout.c_max[0], layout.c_max[1]}), ElementsAre(1, 4, 2, 1));
    EXPECT_EQ(shade->sample_table[255][0], 1);
    EXPECT_EQ(shade->mesh_data->buffer->len, 4U);
}

TEST_F(ShadingTest, MalformedShadingsThrow)
{
    // An RGB shading takes one function or one per component, so an array of two is refused.
    const std::pair<std::string, std::string> cases[] = {
        {"<</PatternType 2>>", "missing shading dictionary"},
        {"<</ShadingType 2>>", "shading colorspace is missing"},
        {"<</ShadingType 8/ColorSpace/G>>", "unknown shading type: 8"},
        {radial("null"), "cannot load shading function (0 0 R)"},
        {radial("["s + ramp + ramp + "]"), "incorrect number of shading functions"},
    };
    for (const auto &test : cases)
        EXPECT_EQ(error_of([&] { load(test.first).reset(); }), test.second);
}

TEST_F(ShadingTest, LoadingSurvivesRunningOutOfMemory)
{
    std::vector<std::string> shadings;
    for (const std::string &function : add_ramps())
        shadings.push_back(radial(function));
    // Adds an Indexed space over a Separation one, so that their loading code runs under failing
    // allocations too; the radial shadings use only DeviceRGB.
    shadings.push_back("<</ShadingType 1/Function<</FunctionType 2>>/ColorSpace[/I[/Separation/A/RGB"s + ramp +
                       "]0<00>]>>");
    fail_each_allocation([&] {
        // Drops what an earlier pass opened, so that each pass opens the document again and goes
        // through the same allocations.
        doc.reset();
        for (const std::string &shading : shadings)
            load(shading).reset();
    });
}

} // namespace
} // namespace kx::test
