/*
 * Builds the shapes, text and images that tests draw, and runs scenes on devices to show what
 * arrives there. Builders return owning references, while fill, clip and show build an object,
 * pass it to the device and let go of it. The functions trace_of, record and extract differ only
 * in the device they make; run closes and drops it, so the result is complete once run returns.
 */
#include "document/drawing.h"

#include "helpers/files.h"
#include "kelvo/strings.h"
#include "runtime/buffer.h"
#include "runtime/memory.h"

#include <random>

namespace kx::test {

Ref<kx_path> DrawingTest::path_of(kx_rect rect)
{
    auto path = own(kx_new_path(ctx));
    kx_rectto(ctx, path.get(), rect.x0, rect.y0, rect.x1, rect.y1);
    return path;
}

Ref<kx_font> DrawingTest::font_named(const char *base14_name, const char *name)
{
    int size;
    const unsigned char *data = kx_find_base14_font_data(ctx, base14_name, &size);
    // A given name is put on the data of the built-in font, which yields the same glyphs under
    // another name.
    return own(name ? kx_new_font_from_memory(ctx, name, data, size, 0, 0) : kx_new_base14_font(ctx, base14_name));
}

Ref<kx_text> DrawingTest::text_at(float x, float y, std::string_view utf8, float size, kx_font *font)
{
    // Courier is loaded on first use and held by the fixture, so later calls in the same test
    // share one font.
    if (!font && !courier_)
        courier_ = font_named("Courier");
    font = font ? font : courier_.get();

    // Every character gets a real glyph, so that none falls back on another font.
    auto text = own(kx_new_text(ctx));
    const int glyph = kx_encode_character(ctx, font, 'x');
    // The text must end with a complete UTF-8 sequence: the loop stops only when the cursor meets
    // the end exactly.
    for (const char *cursor = utf8.data(); cursor != utf8.data() + utf8.size();) {
        int rune;
        cursor += kx_chartorune(&rune, cursor);
        kx_show_glyph(ctx, text.get(), font, {size, 0, 0, -size, x, y}, glyph, rune, 0, 0, KX_BIDI_LTR, KX_LANG_UNSET);
        // The advance is that of 'x' whatever the character, so in Courier at size 10 the pen
        // moves 6 each time.
        x += size * kx_advance_glyph(ctx, font, glyph, 0);
    }
    return text;
}

Ref<kx_pixmap> DrawingTest::noise(kx_colorspace *colorspace, int w, int h, bool alpha)
{
    auto pixmap = own(kx_new_pixmap(ctx, colorspace, w, h, nullptr, alpha));
    // The generator has its default seed, so the noise is the same in each run.
    std::generate_n(pixmap->samples, h * pixmap->stride, [random = std::mt19937{}]() mutable { return random(); });
    // Raw noise can have colour above its alpha, which premultiplied samples must not have.
    if (alpha)
        kx_premultiply_pixmap(ctx, pixmap.get());
    return pixmap;
}

Ref<kx_image> DrawingTest::small_image()
{
    return own(kx_new_image_from_pixmap(ctx, noise(kx_device_rgb(ctx), 3, 2).get(), nullptr));
}

Ref<kx_shade> DrawingTest::endless_shade()
{
    auto shade = own(make<kx_shade>(ctx));
    // The shade is filled in by hand, so it needs its first reference and its drop function before
    // the owner can release it.
    shade->storable = {1, kx_drop_shade_imp};
    shade->bbox = kx_infinite_rect;
    shade->colorspace = kx_keep_colorspace(ctx, kx_device_rgb(ctx));
    shade->matrix = kx_identity;
    shade->use_function = 1;
    for (auto &sample : shade->sample_table)
        sample[0] = sample[3] = 1;
    shade->type = KX_SHADE_AXIAL;
    // The axis runs from x = 0 to 10, and the two flags extend the shading beyond both ends.
    shade->u.gradient = {{1, 1}, {{0, 0, 0}, {10, 0, 0}}};
    return shade;
}

void DrawingTest::fill(kx_device *dev, kx_rect rect)
{
    kx_fill_path(ctx, dev, path_of(rect).get(), 0, kx_identity, kx_device_gray(ctx), black, 1,
                 kx_default_color_params(ctx));
}

void DrawingTest::clip(kx_device *dev, kx_rect rect)
{
    kx_clip_path(ctx, dev, path_of(rect).get(), 0, kx_identity, kx_infinite_rect);
}

void DrawingTest::show(kx_device *dev, float x, float y, std::string_view utf8, float size, kx_font *font)
{
    kx_fill_text(ctx, dev, text_at(x, y, utf8, size, font).get(), kx_identity, kx_device_gray(ctx), black, 1,
                 kx_default_color_params(ctx));
}

void DrawingTest::run(const Scene &scene, kx_device *dev)
{
    // Ownership is taken first, so a scene that throws still has its device dropped, though not
    // closed.
    const auto owner = own(dev);
    scene(dev);
    kx_close_device(ctx, dev);
}

std::string DrawingTest::trace_of(const Scene &scene)
{
    return output_of([&](kx_output *out) { run(scene, kx_new_trace_device(ctx, out)); });
}

Ref<kx_display_list> DrawingTest::record(const Scene &scene)
{
    auto list = own(kx_new_display_list(ctx, page_box));
    run(scene, kx_new_list_device(ctx, list.get()));
    return list;
}

Ref<kx_stext_page> DrawingTest::extract(const Scene &scene, int flags)
{
    const kx_stext_options options{flags};
    auto page = own(kx_new_stext_page(ctx, page_box));
    run(scene, kx_new_stext_device(ctx, page.get(), &options));
    return page;
}

std::string DrawingTest::xml_complaints(std::string_view document)
{
    const TempFolder folder;
    write_file(folder / "file.xml", document);
    const CommandResult result = folder.run("xmllint --nonet --noout file.xml");
    // An empty result means that the document parsed without a complaint. The prefix keeps a
    // failure from looking empty when xmllint printed nothing.
    return result.status == 0 ? result.output : "failed: " + result.output;
}

} // namespace kx::test
