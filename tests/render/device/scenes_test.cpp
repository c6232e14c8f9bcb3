// One small scene for each thing that the device draws. Set KELVO_CONTACT_SHEET to a file name to get them as a PNG.

#include "helpers/files.h"
#include "kelvo/raster_formats.h"
#include "render/device/device.h"
#include "render/device/draw_fixture.h"

#include <functional>

namespace kx::test {
namespace {

// A scene's function draws on whatever device the fixture holds when it is called, so one scene
// can be replayed on many papers and at many settings. Names are not unique: "caps and joins",
// "soft mask", "group" and "pattern" each stand for several scenes, so a failure trace may fit
// more than one.
struct Scene {
    std::string name;
    std::function<void()> draw;
};

// The constructor only records the scenes; nothing is drawn until a test calls them. The functions
// capture the fixture and read ctx and dev at the time of the call. Loop variables and the
// parameters of local helpers must be captured by value, because they are gone by then.
class DrawScenesTest : public DrawFixture {
protected:
    DrawScenesTest()
    {
        add_paths();
        add_text();
        add_images();
        add_shades();
        add_transparency();
        add_patterns_and_inks();
    }

    /// The share of samples that differ by more than a few levels.
    static double difference(const kx_pixmap &a, const kx_pixmap &b)
    {
        // Both pixmaps need the same size and layout, because samples are paired by their place in
        // memory and the second list is read for the length of the first. A pair 8 levels apart
        // counts as equal, and one 9 apart as different. The start value 0.0 keeps the sum a
        // double, so the division yields a fraction. For 64 by 64 pixels in RGB, which is 12288
        // samples, a limit of 0.01 lets 122 of them differ.
        const Samples first = samples_of(a), second = samples_of(b);
        const auto differs = [](int x, int y) { return std::abs(x - y) > 8; };
        return std::inner_product(first.begin(), first.end(), second.begin(), 0.0, std::plus{}, differs) / first.size();
    }

    // Brings a picture from another colorspace or layout to the one that draw uses by default, by
    // laying it over the page as an image. Only then can difference pair its samples with those of
    // a picture drawn directly.
    Ref<kx_pixmap> in_rgb(const Ref<kx_pixmap> &pix)
    {
        const auto image = image_of(pix);
        return draw([&] { kx_fill_image(ctx, dev, image.get(), kx_scale(64, 64), 1, nullptr); });
    }

    std::vector<Scene> scenes;

private:
    void add(std::string name, std::function<void()> scene) { scenes.push_back({std::move(name), std::move(scene)}); }
    // The points run to every second corner of a pentagon, so the outline crosses itself and winds
    // twice round the middle. The non-zero rule fills that middle, and the even-odd rule leaves it
    // open.
    Ref<kx_path> star() { return path_through({{32, 3}, {50, 60}, {3, 24}, {61, 24}, {14, 60}}, true); }
    // Spans 8 units downward from y, so the four lines in "caps and joins", which start at 5, 20,
    // 35 and 50, stay apart and end at 58.
    Ref<kx_path> zigzag(float y) { return path_through({{8, y + 6}, {24, y}, {34, y + 8}, {56, y}}); }

    // Covers the page with eight stripes in two colors. Under a clip they show its shape, and
    // under a blended group they give it two different backdrops.
    void stripes()
    {
        for (float x = 0; x < 64; x += 16) {
            paint({x, 0, x + 8, 64}, {{0.9f, 0.3f, 0.1f}});
            paint({x + 8, 0, x + 16, 64}, {{0.2f, 0.5f, 0.8f}});
        }
    }

    // The callback must leave exactly one clip open, which the pop here closes. A soft mask meets
    // this too: once its definition has ended, it stays in force like a clip until it is popped.
    void clipped(FunctionRef<void()> open_clip)
    {
        open_clip();
        stripes();
        kx_pop_clip(ctx, dev);
    }

    /// A letter F, so that its orientation shows.
    Ref<kx_image> letter(int size, int colors)
    {
        // Zero colors asks for a pixmap of alpha alone, which serves as a stencil in the image
        // mask and image clip scenes.
        auto pix = blank(colors, colors == 0, {0, 0, size, size});
        for_each_pixel(*pix, [&](int x, int y) {
            // Maps the pixel to a grid of 8 by 8 cells, whatever the size. At size 128 a cell is
            // 16 pixels wide, so x = 40 falls in column 5.
            const int u = x * 8 / size, v = y * 8 / size;
            // The stem is column 2 in rows 1 to 6. Row 1 reaches to column 6 and row 3 to column
            // 5, which makes the two arms.
            const bool inside = v >= 1 && v <= 6 && u >= 2 && u <= (v == 1 ? 6 : v == 3 ? 5 : 2);
            // Outside the letter a stencil is empty, while an image gets ramps: the first
            // component grows with x and the others with y, halved from the third one on. At size
            // 128, x = 64 gives 64 * 200 / 128 = 100, and y = 64 gives 100 in the second component
            // and 50 in the third. No ramp reaches 200, so the letter at 255 stands out.
            for (int k = 0; k < pix->n; ++k)
                pixel_at(*pix, x, y)[k] = inside ? 255 : colors == 0 ? 0 : (k == 0 ? x : y) * 200 / size / (k / 2 + 1);
        });
        return image_of(pix);
    }

    void add_paths()
    {
        add("non-zero", [&] { paint(star(), red); });
        add("even-odd", [&] { paint(star(), faded(blue, 0.6f), true); });
        // With 0 the lines are solid. With 2 they use both entries of the dash list, 8 units on
        // and 8 off, so that the dash caps come into play.
        for (const int dashes : {0, 2}) {
            add("caps and joins", [&, dashes] {
                for (int kind = 0; kind < 4; ++kind) {
                    kx_stroke_state style = pen(5);
                    // The same number picks the cap and the join, so four lines show four kinds of
                    // both without drawing every pairing.
                    style.start_cap = style.dash_cap = style.end_cap = static_cast<kx_linecap>(kind);
                    style.line_join = static_cast<kx_linejoin>(kind);
                    style.dash_len = dashes;
                    style.dash_list[0] = style.dash_list[1] = 8;
                    outline(zigzag(5 + 15.0f * kind), style, black);
                }
            });
        }
        add("clip", [&] { clipped([&] { clip(star()); }); });
        add("stroke clip", [&] {
            const kx_stroke_state style = pen(4);
            clipped([&] { kx_clip_stroke_path(ctx, dev, star().get(), &style, kx_identity, kx_infinite_rect); });
        });
    }

    void add_text()
    {
        add("text", [&] {
            // The three calls differ in how much of a glyph the page sees: one translucent letter
            // far larger than the page, small filled text, and stroked text.
            paint(words("g", 300, -50, 110), faded(green, 0.4f));
            paint(words("Kelvo", 20, 4, 22), black);
            outline(words("Kv", 40, 6, 58), pen(1), red);
        });
        add("text clips", [&] {
            const kx_stroke_state style = pen(2);
            // The first clip is popped before the second one opens, so the two words do not narrow
            // each other.
            clipped([&] { kx_clip_text(ctx, dev, words("Ke", 42, 4, 32).get(), kx_identity, kx_infinite_rect); });
            clipped([&] { kx_clip_stroke_text(ctx, dev, words("vo", 48, 4, 61).get(), &style, kx_identity, page); });
        });
    }

    void add_images()
    {
        const auto add_image = [&](const char *name, int size, int colors, kx_matrix ctm, float alpha) {
            // Captures by value, because the parameters of add_image end with its call. The image
            // is made anew at each drawing, and the temporary that holds it lives until the fill
            // has returned.
            add(name, [=, this] { kx_fill_image(ctx, dev, letter(size, colors).get(), ctm, alpha, nullptr); });
        };
        // Images fill the unit square, which the matrix carries to the page. Here 8 pixels spread
        // over 56 units, from 4 to 60, so one pixel covers 7.
        add_image("enlarged image", 8, 3, {56, 0, 0, 56, 4, 4}, 1);
        // A negative first number mirrors: x runs from 60 down to 4 as the image runs from left to
        // right.
        add_image("reduced, mirrored gray image", 128, 1, {-56, 0, 0, 56, 60, 4}, 1);
        // The image's x axis becomes the page's y axis, and its y axis runs toward smaller x, from
        // 60 to 4.
        add_image("reduced, quarter-turned CMYK image", 128, 4, {0, 56, -56, 0, 60, 4}, 1);
        // The corners land at (16, 4), (56, 18), (6, 46) and (46, 60), so no edge is parallel to
        // the page and the whole image still fits on it.
        add_image("skewed image", 128, 3, {40, 14, -10, 42, 16, 4}, 0.7f);
        add("image mask", [&] {
            kx_fill_image_mask(ctx, dev, letter(128, 0).get(), {60, 0, 0, 60, 2, 2}, rgb(), blue.values.data(), 1,
                               nullptr);
        });
        add("image clip", [&] {
            clipped([&] { kx_clip_image_mask(ctx, dev, letter(16, 0).get(), {60, 8, 0, 56, 2, 0}, kx_infinite_rect); });
        });
    }

    Ref<kx_shade> mesh(kx_shade_type type, const std::string &hex)
    {
        const std::string data = from_hex(hex);
        auto shade = new_shade(type);
        shade->u.mesh = {2, 8, 8, 8, 0, 255, 0, 255, {0}, {1}};
        shade->mesh_data = make<kx_compressed_buffer>(ctx);
        // Marks the data as raw, so the bytes written in hex are taken as the mesh itself, with no
        // decompression.
        shade->mesh_data->params.type = KX_IMAGE_TYPE_RAW;
        // The release hands the reference over to the shade, which holds the buffer from here on.
        shade->mesh_data->buffer = buffer_of(data).release();
        return shade;
    }

    void add_shades()
    {
        const auto add_shade = [&](const char *name, const Ref<kx_shade> &shade, float alpha = 1) {
            // The scene captures a bare pointer, so the fixture keeps a reference of its own.
            // Without it, a shade made for the call to add_shade would be gone before its scene is
            // drawn.
            shades.push_back(share(ctx, shade.get()));
            add(name, [=, this, shade = shade.get()] { kx_fill_shade(ctx, dev, shade, kx_identity, alpha, nullptr); });
        };
        const auto function = new_shade(KX_SHADE_FUNCTION);
        // A grid of one cell by one has samples at its four corners. With three components each,
        // that makes the 12 floats allocated here and filled by the next statement.
        function->u.function = {kx_identity, 1, 1, {4, 4, 60, 60}, allocate<float>(ctx, 12)};
        std::ranges::copy(std::array{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0}, function->u.function.grid_samples);
        // Twelve control points run round the edge of the patch. The Coons patch follows them
        // directly with its four corner colors, while the tensor patch puts its four inner control
        // points in between.
        const std::string boundary = "00 0808 0018 1028 0838 1830 2840 3838 3028 4018 3808 2800 1810 ";

        add_shade("function shade", function);
        add_shade("axial shade", new_shade(KX_SHADE_AXIAL, {{1, 0}, {{10, 10, 0}, {50, 50, 0}}}), 0.6f);
        add_shade("radial shade", new_shade(KX_SHADE_RADIAL, {{0, 0}, {{24, 24, 3}, {32, 32, 28}}}));
        add_shade("triangle shade", mesh(KX_SHADE_TRIANGLE_MESH, "00 0404 00  00 3C10 80  00 0830 80  01 383C FF"));
        add_shade("lattice shade", mesh(KX_SHADE_LATTICE_MESH, "040400 3C0480  1020FF 302000  043C00 3C3CFF"));
        add_shade("Coons shade", mesh(KX_SHADE_COONS_MESH, boundary + "00 FF 00 FF"));
        add_shade("tensor shade", mesh(KX_SHADE_TENSOR_MESH, boundary + "0808 0838 3838 3808  00 FF 00 FF"));
    }

    void add_transparency()
    {
        for (const bool luminosity : {true, false}) {
            add("soft mask", [&, luminosity] {
                clipped([&] {
                    // What is drawn up to the end of the mask defines it and does not reach the
                    // page; the stripes drawn afterwards show through it. The mask is gray while
                    // the group inside it is RGB, so its content also passes through a conversion.
                    kx_begin_mask(ctx, dev, page, luminosity, gray(), black.values.data(), nullptr);
                    group({.space = rgb()}, [&] {
                        paint({4, 4, 40, 40}, {{1}, 0.4f});
                        paint(star(), green);
                    });
                    kx_end_mask(ctx, dev);
                });
            });
        }
        // Bit 0 makes the group isolated and bit 1 makes it a knockout group, so 0 to 3 go through
        // the four combinations. Kind 2, for one, is knockout but not isolated. The bar painted
        // first lies partly beneath the group, which gives the inner Difference group a backdrop
        // to react to where the outer one is not isolated.
        for (int kind = 0; kind < 4; ++kind) {
            add("group", [&, kind] {
                paint({0, 24, 64, 40}, {{1, 0.8f, 0}});
                group({.isolated = (kind & 1) != 0, .knockout = (kind & 2) != 0}, [&] {
                    paint({4, 4, 40, 50}, faded(red, 0.5f));
                    group({.mode = KX_BLEND_DIFFERENCE}, [&] { paint(star(), {{0, 0.6f, 1}, 0.8f}); });
                });
            });
        }
        for (int mode = 0; mode <= KX_BLEND_LUMINOSITY; ++mode) {
            // The name of the mode becomes the name of the scene, and the test that runs out of
            // memory looks it up again to pass over most of these scenes.
            add(kx_blendmode_name(mode), [&, mode] {
                stripes();
                // Even modes are drawn isolated and odd ones not, so both ways are covered without
                // doubling the number of scenes.
                group({.isolated = mode % 2 == 0, .mode = mode}, [&] { paint(star(), {{0.4f, 0.8f, 0.3f}}); });
            });
        }
    }

    void add_patterns_and_inks()
    {
        for (const float degrees : {0, 30}) {
            add("pattern", [&, degrees] {
                const kx_matrix ctm = kx_rotate(degrees);
                const auto cell = path_through({{0, 0}, {10, 0}, {0, 10}}, true);
                clip(rectangle(4, 4, 60, 60));
                // The area reaches 99 units in all four directions, so it covers the clip however
                // it is turned, as the clip's farthest corner is about 85 units from the origin.
                // The cell is 10 wide with a step of 12, which leaves gaps of 2 between the
                // copies.
                kx_begin_tile(ctx, dev, {-99, -99, 99, 99}, {0, 0, 10, 10}, 12, 12, ctm);
                // The content of the cell takes the same matrix as the tile; with another one it
                // would not fall inside the cell.
                kx_fill_path(ctx, dev, cell.get(), false, ctm, rgb(), blue.values.data(), 1, nullptr);
                kx_end_tile(ctx, dev);
                kx_pop_clip(ctx, dev);
            });
        }
        add("overprint", [&] {
            // The two process paints overlap and have zeros in different components. In PDF,
            // overprint mode 1 lets a zero component leave the ink beneath as it is, so order and
            // overlap matter here. The tint then crosses both.
            const ScopedValue overprinting{params, {.op = 1, .opm = 1}};
            paint({4, 4, 40, 40}, {{1, 0, 0, 0}});
            paint({24, 14, 60, 50}, {{0, 0, 1, 0}});
            paint_tint({14, 30, 34, 60}, orange, {0.8f});
        });
    }

    std::vector<Ref<kx_shade>> shades;
    Ref<kx_colorspace> orange = inks({"Orange"});
};

TEST_F(DrawScenesTest, EveryLayoutAndLevelShowsTheSamePicture)
{
    // Compares one reference picture of each scene with the same scene in other sample orders,
    // colorspaces, with alpha, as bare coverage and at the other antialiasing levels.
    for (const Scene &scene : scenes) {
        SCOPED_TRACE(scene.name);
        const auto expected = draw(scene.draw);
        // Makes sure that the scene marks at least a twentieth of the samples. Otherwise the
        // comparisons below could pass by setting one blank page against another.
        EXPECT_GT(difference(*expected, *paper(rgb(), false)), 0.05);
        // Swapping the order of the components must not change the arithmetic, so no sample may
        // differ by more than the 8 levels that difference allows.
        EXPECT_EQ(difference(*expected, *in_rgb(draw(paper(kx_device_bgr(ctx), false), scene.draw))), 0);

        // Blend modes see what lies beneath, so paper with alpha is made opaque.
        for (kx_colorspace *space : {gray(), rgb(), kx_device_bgr(ctx), cmyk()}) {
            auto with_alpha = paper(space, true);
            kx_clear_pixmap_with_value(ctx, with_alpha.get(), 255);
            // Both pictures are drawn in the same space and pass through the same conversion, so
            // what gray or CMYK loses is lost on both sides and only the effect of alpha is
            // measured.
            const auto without = in_rgb(draw(paper(space, false), scene.draw));
            EXPECT_LT(difference(*without, *in_rgb(draw(std::move(with_alpha), scene.draw))), 0.01) << space->name;
        }

        // Paper without a colorspace holds alpha alone, so this measures what the scene covers,
        // whatever its colors. It has to be drawn before the loop changes the level, because it is
        // the reference for all levels.
        const auto mask = draw(paper(nullptr, true), scene.draw);
        EXPECT_GT(area_of(*mask), 200);
        for (int level = 0; level <= KX_AA_ANY_PART_OF_PIXEL; ++level) {
            kx_set_aa_level(ctx, level);
            // Levels differ only at edges, so the area may move by 15 percent. The last level
            // marks a pixel that is touched at all, which widens every edge, and gets 50 percent:
            // for an area of 1000, that is 500 instead of 150.
            const double tolerance = area_of(*mask) * (level == KX_AA_ANY_PART_OF_PIXEL ? 0.5 : 0.15);
            EXPECT_NEAR(area_of(*draw(paper(nullptr, true), scene.draw)), area_of(*mask), tolerance) << level;
        }
        // The level stays set in the context, and the reference picture of the next scene has to
        // be drawn at 8 again.
        kx_set_aa_level(ctx, 8);
    }
}

TEST_F(DrawScenesTest, BandsAndNegativeOriginsShowTheSamePicture)
{
    for (const Scene &scene : scenes) {
        SCOPED_TRACE(scene.name);
        const auto expected = draw(scene.draw);
        const auto banded = paper(rgb(), false);
        for (int y = 0; y < 64; y += 16) {
            const kx_irect band{0, y, 64, y + 16};
            // The new pixmap is a window onto 16 rows of banded, so the scene is drawn whole four
            // times and each pass fills in its own strip. Content that moved with the band would
            // show as a seam or a repeated picture.
            draw_on(own(kx_new_pixmap_from_pixmap(ctx, banded.get(), &band)), scene.draw);
        }
        EXPECT_LT(difference(*expected, *banded), 0.02);

        // Stamps and the spans of shades are placed by truncation, which differs on the two sides of zero.
        if (scene.name == "pattern" || scene.name.ends_with("shade"))
            continue;
        // The paper's origin and the drawing move by the same -128, so a point at x = 32 goes to
        // -96, which is again 32 from the left edge. The samples therefore pair up without
        // shifting them back.
        const auto shifted = draw(paper(rgb(), false, {-128, -128, -64, -64}), scene.draw, kx_translate(-128, -128));
        EXPECT_LT(difference(*expected, *shifted), 0.02);
    }
}

TEST_F(DrawScenesTest, AnIsolatedGroupShowsNothingOfWhatItsLayerHeldBefore)
{
    // A layer may be made in the memory of one dropped before, here one painted red all over. Wherever its content
    // reads or draws, it starts transparent, so that an isolated group on white paper looks as its content drawn on
    // transparent paper and laid on white. The scenes are drawn four times as large, which makes layers large enough
    // to reuse.
    constexpr kx_irect box{0, 0, 256, 256};
    const kx_matrix larger = kx_scale(4, 4);
    // Draws on paper that is thrown away at once. The red group's layer is freed with it, which
    // leaves memory full of red for the next layer to pick up.
    const auto stain = [&] {
        draw_on(
            paper(rgb(), false, box), [&] { group({.isolated = true}, [&] { paint(page, red); }); }, larger);
    };
    // Builds the reference without any group: the content, drawn on transparent paper, is
    // converted to RGB and laid over white as an image.
    const auto on_white = [&](const Ref<kx_pixmap> &pix) {
        const auto image = image_of(own(kx_convert_pixmap(ctx, pix.get(), rgb(), nullptr, nullptr, nullptr, 1)));
        return draw(paper(rgb(), false, box),
                    [&] { kx_fill_image(ctx, dev, image.get(), kx_scale(256, 256), 1, nullptr); });
    };
    // Glyphs alone, a clip that its content does not cover, and a group inside that covers only part of the page.
    scenes.push_back({"glyphs", [&] { paint(words("Kelvo", 16, 4, 22), black); }});
    scenes.push_back({"translucent paint in a clip", [&] {
                          clip(path_through({{32, 3}, {50, 60}, {3, 24}}, true));
                          paint({8, 8, 40, 40}, faded(blue, 0.5f));
                          kx_pop_clip(ctx, dev);
                      }});
    // The paint starts at x = 4, left of the group's edge at 8, and leaves much of the group's box
    // untouched, so both the cut and the unpainted part of the layer are seen.
    scenes.push_back({"group over part of the page", [&] {
                          kx_begin_group(ctx, dev, {8, 8, 40, 40}, gray(), 1, 0, KX_BLEND_NORMAL, 1);
                          paint({4, 20, 30, 30}, faded(black, 0.5f));
                          kx_end_group(ctx, dev);
                      }});
    for (const Scene &scene : scenes) {
        SCOPED_TRACE(scene.name);
        for (kx_colorspace *space : {rgb(), gray()}) {
            // The paper has the same space as the group below, so colors are blended in the same
            // space on both sides of the comparison.
            const auto expected = on_white(draw(paper(space, true, box), scene.draw, larger));
            // Multiplying by white changes nothing, but takes the group another way.
            for (const int mode : {KX_BLEND_NORMAL, KX_BLEND_MULTIPLY}) {
                // Has to come before each grouped drawing, because the one before has used the
                // memory again and the red may be gone.
                stain();
                const Group kind{.isolated = true, .mode = mode, .space = space};
                const auto grouped = draw(
                    paper(rgb(), false, box), [&] { group(kind, scene.draw); }, larger);
                EXPECT_EQ(difference(*expected, *grouped), 0) << space->name << " " << kx_blendmode_name(mode);
            }
        }
    }
}

TEST_F(DrawScenesTest, DrawingOnWhiteSetsEverySampleAsOnPaperClearedToWhite)
{
    // The device takes the page as white without reading it, here stained, and draws on it what it draws on a page
    // cleared to white: straight on it, inside an isolated group laid on it, and after two such groups.
    scenes.push_back({"two groups", [&] {
                          group({.isolated = true}, [&] { paint({4, 4, 40, 20}, faded(red, 0.5f)); });
                          group({.isolated = true}, [&] { paint({20, 10, 60, 30}, faded(blue, 0.5f)); });
                      }});
    for (const Scene &scene : scenes) {
        SCOPED_TRACE(scene.name);
        // Runs the scene both straight on the page and inside an isolated group, as the two reach
        // the page in different ways.
        for (const bool grouped : {false, true}) {
            const auto content = [&] {
                if (grouped)
                    group({.isolated = true}, scene.draw);
                else
                    scene.draw();
            };
            const auto expected = draw(paper(rgb(), false), content);
            const auto stained = own(kx_new_pixmap_with_bbox(ctx, rgb(), page_box, nullptr, 0));
            // Fills every byte of the page with a value that is not white. If the device read a
            // sample before setting it, or left one unset, the stain would show in the comparison.
            std::fill_n(stained->samples, row_bytes(*stained) * stained->h, 0x5A);
            run(kx_new_draw_device_on_white(ctx, kx_identity, stained.get()), content);
            // Allows no tolerance at all, unlike difference. A mismatch reports the scene and the
            // flag, not thousands of samples.
            EXPECT_TRUE(samples_of(*stained) == samples_of(*expected)) << grouped;
        }
    }
}

TEST_F(DrawScenesTest, HostileMatricesEndPromptly)
{
    // The cell of a pattern is drawn whole, however much memory that takes.
    allocator.limit_block_size(1 << 24);
    for (const float number : hostile_numbers) {
        // Each number is tried as a stretch, as a skew, as a scale in both directions and as a
        // translation. The last matrix takes no number and stays the same in every round.
        for (const kx_matrix transform : {kx_matrix{number, 0, 0, 1, 0, 0},
                                          {1, number, 0, 1, 0, 0},
                                          {number, 0, 0, number, 0, 0},
                                          {1, 0, 0, 1, number, number},
                                          {}}) {
            for (const Scene &scene : scenes)
                messages_of([&] { error_of([&] { draw_on(paper(rgb(), true), scene.draw, transform); }); });
        }
    }
}

TEST_F(DrawScenesTest, SurviveRunningOutOfMemoryInsideAKnockoutGroupWithSpots)
{
    const auto seps = separations({"Orange"}, KX_SEPARATION_COMPOSITE);
    for (const Scene &scene : scenes) {
        // Passes over scenes named after a blend mode other than the normal one. They differ from
        // each other only in mode and isolation, and every scene kept here is drawn many times.
        if (kx_lookup_blendmode(scene.name.c_str()) != KX_BLEND_NORMAL)
            continue;
        fail_each_allocation([&] {
            draw_on(paper(cmyk(), false, page_box, seps.get()), [&] { group({.knockout = true}, scene.draw); });
        });
    }
}

TEST_F(DrawScenesTest, ContactSheet)
{
    const char *file = std::getenv("KELVO_CONTACT_SHEET");
    if (!file)
        GTEST_SKIP() << "KELVO_CONTACT_SHEET is not set";

    const auto seps = separations({"Orange"}, KX_SEPARATION_COMPOSITE);
    struct Variant {
        kx_colorspace *space;
        bool alpha;
        int level;
        kx_separations *seps = nullptr;
    };
    const Variant variants[] = {{rgb(), false, 8}, {kx_device_bgr(ctx), true, 4},  {gray(), false, 0},
                                {gray(), true, 9}, {cmyk(), false, 8, seps.get()}, {cmyk(), true, 10}};
    constexpr int columns = 24, pitch = 66;
    // Rounds up, so a last row that is only partly filled still gets its space: 25 scenes take 2
    // rows.
    const int rows = divide_up(static_cast<int>(scenes.size()), columns);
    const auto sheet =
        paper(rgb(), false, {0, 0, columns * pitch, rows * pitch * static_cast<int>(std::size(variants))});
    // Draws all scenes in one variant before going on to the next, so the level is set once per
    // variant.
    for (int v = 0; v < std::ssize(variants); ++v) {
        kx_set_aa_level(ctx, variants[v].level);
        for (int i = 0; i < std::ssize(scenes); ++i) {
            const auto cell =
                in_rgb(draw(paper(variants[v].space, variants[v].alpha, page_box, variants[v].seps), scenes[i].draw));
            // Moving the pixmap's origin places it on the sheet, since the copy goes by
            // coordinates. The variants of one scene stand below each other: scene 30 in variant 2
            // goes to x = 6 * 66 = 396 and y = (1 * 6 + 2) * 66 = 528. The pitch of 66 leaves 2
            // pixels between pictures.
            cell->x = i % columns * pitch;
            cell->y = (i / columns * static_cast<int>(std::size(variants)) + v) * pitch;
            kx_copy_pixmap_rect(ctx, sheet.get(), cell.get(), kx_infinite_irect, nullptr);
        }
    }
    kx_save_pixmap_as_png(ctx, sheet.get(), file);
}

} // namespace
} // namespace kx::test
