// Drawing on a draw device in few words.
#pragma once

#include "graphics/font/font.h"
#include "kelvo/blend.h"
#include "kelvo/color_engine.h"
#include "render/path_fixture.h"
#include "runtime/memory.h"

namespace kx::test {

/// A colour in the device space with as many components.
struct Paint {
    // One value means gray, three RGB and four CMYK. space_of takes any other count for CMYK, and
    // the fills get a bare pointer without a length, so keep to these sizes.
    std::vector<float> values;
    float alpha = 1;
};

// Black is a gray, which a CMYK page takes as black ink alone; the other three are RGB.
inline const Paint black{{0}}, red{{1, 0, 0}}, green{{0, 1, 0}}, blue{{0, 0, 1}};

inline Paint faded(Paint paint, float alpha)
{
    // The new alpha replaces the paint's own; the two are not multiplied.
    return {paint.values, alpha};
}

inline auto is_near(const Samples &expected, float tolerance = 2)
{
    return testing::Pointwise(testing::FloatNear(tolerance), std::vector<float>(expected.begin(), expected.end()));
}

/// Has no colour engine, so that colours convert by the fixed formulas.
class DrawFixture : public PathFixture {
protected:
    DrawFixture() { kx_set_cmm_engine(ctx, nullptr); }

    /// Transparent, or white without alpha.
    Ref<kx_pixmap> paper(kx_colorspace *space, bool alpha, kx_irect area = page_box, kx_separations *seps = nullptr)
    {
        // A null space with alpha makes a page of one coverage sample per pixel. Spots from `seps`
        // become further components after the process colours.
        auto pix = own(kx_new_pixmap_with_bbox(ctx, space, area, seps, alpha));
        kx_clear_pixmap(ctx, pix.get());
        return pix;
    }

    /// Takes over a device, which is `dev` while `scene` runs, and closes it.
    void run(kx_device *device, FunctionRef<void()> scene)
    {
        // Ownership is taken first, so that the device is released even when the scene throws, in
        // which case it is not closed.
        const auto owner = own(device);
        const ScopedValue current{dev, device};
        scene();
        kx_close_device(ctx, device);
    }

    void draw_on(const Ref<kx_pixmap> &pix, FunctionRef<void()> scene, kx_matrix transform = kx_identity)
    {
        run(kx_new_draw_device(ctx, transform, pix.get()), scene);
    }

    Ref<kx_pixmap> draw(Ref<kx_pixmap> pix, FunctionRef<void()> scene, kx_matrix transform = kx_identity)
    {
        // The Ref shares the pixmap, so the result is the very one passed in, and drawing on it
        // again adds to what is there.
        draw_on(pix, scene, transform);
        return pix;
    }

    /// On white RGB.
    Ref<kx_pixmap> draw(FunctionRef<void()> scene) { return draw(paper(rgb(), false), scene); }

    kx_colorspace *gray() { return kx_device_gray(ctx); }
    kx_colorspace *rgb() { return kx_device_rgb(ctx); }
    kx_colorspace *cmyk() { return kx_device_cmyk(ctx); }
    kx_colorspace *space_of(const Paint &paint)
    {
        return paint.values.size() == 1 ? gray() : paint.values.size() == 3 ? rgb() : cmyk();
    }

    void paint(const Ref<kx_path> &path, const Paint &with, bool even_odd = false)
    {
        kx_fill_path(ctx, dev, path.get(), even_odd, kx_identity, space_of(with), with.values.data(), with.alpha,
                     &params);
    }

    void paint(kx_rect r, const Paint &with) { paint(rectangle(r.x0, r.y0, r.x1, r.y1), with); }

    void paint(const Ref<kx_text> &text, const Paint &with)
    {
        kx_fill_text(ctx, dev, text.get(), kx_identity, space_of(with), with.values.data(), with.alpha, &params);
    }

    void outline(const Ref<kx_path> &path, const kx_stroke_state &style, const Paint &with, kx_matrix ctm = kx_identity)
    {
        kx_stroke_path(ctx, dev, path.get(), &style, ctm, space_of(with), with.values.data(), with.alpha, &params);
    }

    void outline(const Ref<kx_text> &text, const kx_stroke_state &style, const Paint &with)
    {
        kx_stroke_text(ctx, dev, text.get(), &style, kx_identity, space_of(with), with.values.data(), with.alpha,
                       &params);
    }

    // The scene has to match this with kx_pop_clip, or the clip is still on the stack when the
    // device is closed.
    void clip(const Ref<kx_path> &path) { kx_clip_path(ctx, dev, path.get(), false, kx_identity, kx_infinite_rect); }

    struct Group {
        bool isolated = false, knockout = false;
        int mode = KX_BLEND_NORMAL;
        float alpha = 1;
        kx_colorspace *space = nullptr;
    };

    void group(Group kind, FunctionRef<void()> content)
    {
        kx_begin_group(ctx, dev, kx_infinite_rect, kind.space, kind.isolated, kind.knockout, kind.mode, kind.alpha);
        content();
        kx_end_group(ctx, dev);
    }

    static kx_stroke_state pen(float width)
    {
        // A copy, so callers may change further fields such as dash_len without touching the
        // shared default.
        kx_stroke_state style = kx_default_stroke_state;
        style.line_width = width;
        return style;
    }

    /// Upright on a page whose y runs down.
    Ref<kx_text> words(const char *string, float size, float x, float y, kx_font *font = nullptr)
    {
        auto text = own(kx_new_text(ctx));
        // The negative scale turns glyphs upright, and (x, y) is the start of the baseline: one em
        // of size 20 at (10, 30) rises from y = 30 to y = 10.
        const kx_matrix trm{size, 0, 0, -size, x, y};
        // With a font given, just the first character is shown, its code serving as both glyph
        // number and character.
        if (font)
            kx_show_glyph(ctx, text.get(), font, trm, *string, *string, 0, 0, KX_BIDI_UNSET, KX_LANG_UNSET);
        else
            kx_show_string(ctx, text.get(), bold.get(), trm, string, 0, 0, KX_BIDI_UNSET, KX_LANG_UNSET);
        return text;
    }

    Ref<kx_image> image_of(const Ref<kx_pixmap> &pix) { return own(kx_new_image_from_pixmap(ctx, pix.get(), nullptr)); }

    /// An RGB shade whose function runs from red to blue.
    Ref<kx_shade> new_shade(kx_shade_type type, kx_shade_gradient gradient = {})
    {
        auto shade = own(make<kx_shade>(ctx));
        shade->storable = {1, kx_drop_shade_imp};
        shade->bbox = kx_infinite_rect;
        shade->matrix = kx_identity;
        // The shade holds its own reference to the space, so a test that swaps the space has to
        // release this one, for which it uses replace_ref.
        shade->colorspace = kx_keep_colorspace(ctx, rgb());
        shade->type = type;
        shade->u.gradient = gradient;
        shade->use_function = type != KX_SHADE_FUNCTION;
        // Rows hold red, green, blue and a final 1: row 0 is (1, 0, 0, 1) and row 51 is (0.8, 0,
        // 0.2, 1).
        for (int i = 0; i < KX_SHADE_SAMPLES; ++i)
            std::ranges::copy(std::array{1 - i / 255.0f, 0.0f, i / 255.0f, 1.0f}, shade->sample_table[i]);
        return shade;
    }

    /// A DeviceN space in which every colorant looks like the CMYK colour (0, 0.5, 1, 0).
    Ref<kx_colorspace> inks(const std::vector<const char *> &names)
    {
        // The result is RGB and depends on the first tint alone: 1 gives (1, 0.5, 0) and 0 gives
        // white.
        const auto tint = [](kx_context *, const kx_colorspace *, const float *in, float *out) {
            std::ranges::copy(std::array{1.0f, 1 - in[0] / 2, 1 - in[0]}, out);
        };
        const int n = static_cast<int>(names.size());
        auto space = own(kx_new_colorspace(ctx, "Inks", KX_COLORSPACE_SEPARATION, 0, n, tint, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, 0));
        for (int i = 0; i < n; ++i)
            kx_colorspace_name_colorant(ctx, space.get(), i, names[i]);
        return space;
    }

    /// Separations that look the same as those inks.
    Ref<kx_separations> separations(const std::vector<const char *> &names, kx_separation_behavior behavior)
    {
        auto seps = own(kx_new_separations(ctx, 1));
        for (const char *name : names) {
            // Both colours are packed with their first component in the lowest byte: RGB as FF,
            // 80, 00 and CMYK as 00, 80, FF, 00.
            kx_add_separation_equivalents(ctx, seps.get(), 0xFF0080FF, 0x00FF8000, name);
            // The entry just added is the last one, hence the count less 1.
            kx_set_separation_behavior(ctx, seps.get(), kx_count_separations(ctx, seps.get()) - 1, behavior);
        }
        return seps;
    }

    // Needs one tint per colorant, since the fill is not told how many there are.
    void paint_tint(kx_rect r, const Ref<kx_colorspace> &space, std::vector<float> tints)
    {
        const auto path = rectangle(r.x0, r.y0, r.x1, r.y1);
        kx_fill_path(ctx, dev, path.get(), false, kx_identity, space.get(), tints.data(), 1, &params);
    }

    static constexpr kx_irect page_box{0, 0, 64, 64};
    static constexpr kx_rect page{0, 0, 64, 64};

    kx_device *dev = nullptr;
    // A copy for each test, so setting op or opm does not carry over to the next one. The painting
    // helpers pass it along as it stands at the time of the call.
    kx_color_params params = *kx_default_color_params(ctx);
    Ref<kx_font> bold = own(kx_new_base14_font(ctx, "Helvetica-Bold"));
};

} // namespace kx::test
