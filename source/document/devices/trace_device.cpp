// The device that writes each call as an XML element.

#include "kelvo/device.h"

#include "document/chain.h"
#include "document/devices/device.h"
#include "document/xml_escape.h"
#include "kelvo/blend.h"

#include <span>

namespace {

// Turns device calls into XML text on an output. kx_new_trace_device fills a device's slots with
// the functions here, and apart from the end calls of containers they build a temporary Element,
// whose constructor writes the tag name, then chain attribute calls and finish with an ending.
// Everything is written at once, so the order of the chained calls is the order of the text. Paths
// and text become child elements, while masks, groups, tiles and layers leave their start tag open
// until the matching end call. The one thing the device adds to its base is the output pointer.
struct kx_trace_device : kx_device {
    // Stored as passed, without taking a reference, so the output has to outlive the calls made on
    // the device.
    kx_output *out;
};

// The downcast is unchecked. It holds because these functions are installed by
// kx_new_trace_device, on a device that it has made as a kx_trace_device.
kx_output *output_of(kx_device *dev)
{
    return static_cast<kx_trace_device *>(dev)->out;
}

// The untyped argument is the output that Element::end_with hands to kx_walk_path, so the cast
// must match the type passed there. The same goes for the other three callbacks.
void trace_moveto(kx_context *ctx, void *out, float x, float y)
{
    kx_write_printf(ctx, static_cast<kx_output *>(out), "<moveto x=\"%g\" y=\"%g\"/>\n", x, y);
}

void trace_lineto(kx_context *ctx, void *out, float x, float y)
{
    kx_write_printf(ctx, static_cast<kx_output *>(out), "<lineto x=\"%g\" y=\"%g\"/>\n", x, y);
}

void trace_curveto(kx_context *ctx, void *out, float x1, float y1, float x2, float y2, float x3, float y3)
{
    kx_write_printf(ctx, static_cast<kx_output *>(out),
                    "<curveto x1=\"%g\" y1=\"%g\" x2=\"%g\" y2=\"%g\" x3=\"%g\" y3=\"%g\"/>\n", x1, y1, x2, y2, x3, y3);
}

void trace_closepath(kx_context *ctx, void *out)
{
    kx_write_string(ctx, static_cast<kx_output *>(out), "<closepath/>\n");
}

// The initializer is positional, so the functions must stay in the field order of kx_path_walker.
// The last four callbacks are null, so this tracer has no elements of its own for them.
constexpr kx_path_walker path_tracer = {
    trace_moveto, trace_lineto, trace_curveto, trace_closepath, nullptr, nullptr, nullptr, nullptr,
};

/// Writes one element: its name at once, then any attributes, then one of the endings.
class Element {
public:
    // The tag is begun here, so an Element that is made must also be ended, or the XML stays
    // broken. The name is kept as a pointer for the end tag; the callers pass literals.
    Element(kx_context *ctx, kx_device *dev, const char *name) : ctx_{ctx}, out_{output_of(dev)}, name_{name}
    {
        print("<%s", name);
    }

    // Returning the element lets calls chain on a temporary, which lives until the end of the full
    // expression. Matrices and rectangles are passed by address, for %M and %R.
    template <class... Args>
    Element &print(const char *format, Args... args)
    {
        kx_write_printf(ctx_, out_, format, args...);
        return *this;
    }

    // The value goes through write_xml_text because names of fonts, glyphs, colour spaces and
    // layers can hold characters that XML reserves. The attribute name is written as it is.
    Element &escaped(const char *attribute, const char *value)
    {
        print(" %s=\"", attribute);
        kx::write_xml_text(ctx_, out_, value);
        return print("\"");
    }

    // The address of the parameter is enough for %M, since the text is written before this call
    // returns.
    Element &matrix(kx_matrix ctm) { return print(" matrix=\"%M\"", &ctm); }
    Element &alpha(float alpha) { return print(" alpha=\"%g\"", alpha); }
    Element &winding(int even_odd) { return print(" winding=\"%s\"", even_odd ? "eofill" : "nonzero"); }
    Element &size(const kx_image *image) { return print(" width=\"%d\" height=\"%d\"", image->w, image->h); }

    // Without a colour space the number of components is unknown, so the colour is left out and
    // its pointer is not read. Opacity appears below 1 only: 0.5 adds alpha="0.5", while 1 adds
    // nothing, so a reader must take a missing alpha as opaque.
    Element &paint(kx_colorspace *colorspace, const float *color, float opacity)
    {
        if (colorspace) {
            escaped("colorspace", kx_colorspace_name(ctx_, colorspace));
            numbers("color", color, kx_colorspace_n(ctx_, colorspace));
        }
        return opacity < 1 ? alpha(opacity) : *this;
    }

    Element &pen(const kx_stroke_state &stroke)
    {
        print(" linewidth=\"%g\" miterlimit=\"%g\"", stroke.line_width, stroke.miter_limit);
        print(" linecap=\"%d,%d,%d\"", stroke.start_cap, stroke.dash_cap, stroke.end_cap);
        print(" linejoin=\"%d\"", stroke.line_join);
        // A solid line gets neither dash attribute. Dashes of 3 and 2 with a phase of 1 give
        // dash_phase="1" dash="3 2".
        if (stroke.dash_len > 0)
            print(" dash_phase=\"%g\"", stroke.dash_phase).numbers("dash", stroke.dash_list, stroke.dash_len);
        return *this;
    }

    void end_empty() { print("/>\n"); }

    /// Ends the start tag only; later calls write the content and the end tag.
    void leave_open() { print(">\n"); }

    // The walk writes the path's segments as children between the start tag and the end tag, for
    // which name_ was kept.
    void end_with(const kx_path *path)
    {
        leave_open();
        kx_walk_path(ctx_, path, &path_tracer, out_);
        print("</%s>\n", name_);
    }

    // The text is dereferenced without a test, so it must not be null. Its spans are linked from
    // head and are written in that order.
    void end_with(const kx_text *text)
    {
        leave_open();
        for (const kx_text_span &span : kx::Chain{text->head})
            print_span(span);
        print("</%s>\n", name_);
    }

private:
    // Puts a space before each value but the first, so 0, 0.5 and 1 become "0 0.5 1". A count of 0
    // gives an empty attribute and reads no values.
    void numbers(const char *attribute, const float *values, int count)
    {
        print(" %s=\"", attribute);
        for (int i = 0; i < count; ++i)
            print("%s%g", i == 0 ? "" : " ", values[i]);
        print("\"");
    }

    void print_span(const kx_text_span &span)
    {
        print("<span").escaped("font", kx_font_name(ctx_, span.font));
        print(" wmode=\"%d\" bidi=\"%d\"", span.wmode, span.bidi_level);
        // Four values of the matrix suffice here, because the glyphs below carry their own x and
        // y.
        print(" trm=\"%g %g %g %g\">\n", span.trm.a, span.trm.b, span.trm.c, span.trm.d);
        for (const kx_text_item &item : std::span(span.items, span.len))
            print_glyph(span.font, item);
        print("</span>\n");
    }

    void print_glyph(kx_font *font, const kx_text_item &item)
    {
        // The test for -1 comes first, as the last branch would write it as a hexadecimal number.
        // Printable ASCII is written as itself unless it is markup: 0x41 gives "A", but 0x3C, the
        // less-than sign, gives "U+003c", and 0xE9 gives "U+00e9".
        if (item.ucs == -1)
            print("<g unicode=\"-1\"");
        else if (item.ucs >= 0x20 && item.ucs <= 0x7F && !kx::is_xml_markup(item.ucs))
            print("<g unicode=\"%c\"", item.ucs);
        else
            print("<g unicode=\"U+%04x\"", item.ucs);

        // The "-1" stays for a glyph with a negative id; otherwise the looked-up name replaces it,
        // within the 32 bytes of the buffer.
        char name[32] = "-1";
        if (item.gid >= 0)
            kx_get_glyph_name(ctx_, font, item.gid, name, sizeof name);
        escaped("glyph", name).print(" x=\"%g\" y=\"%g\" />\n", item.x, item.y);
    }

    kx_context *ctx_;
    kx_output *out_;
    const char *name_;
};

void fill_path(kx_context *ctx, kx_device *dev, const kx_path *path, int even_odd, kx_matrix ctm,
               kx_colorspace *colorspace, const float *color, float alpha, const kx_color_params *)
{
    Element{ctx, dev, "fill_path"}.winding(even_odd).paint(colorspace, color, alpha).matrix(ctm).end_with(path);
}

// The stroke state is dereferenced, so it must not be null, unlike in the clip and text functions,
// which do not read it.
void stroke_path(kx_context *ctx, kx_device *dev, const kx_path *path, const kx_stroke_state *stroke, kx_matrix ctm,
                 kx_colorspace *colorspace, const float *color, float alpha, const kx_color_params *)
{
    Element{ctx, dev, "stroke_path"}.pen(*stroke).paint(colorspace, color, alpha).matrix(ctm).end_with(path);
}

void clip_path(kx_context *ctx, kx_device *dev, const kx_path *path, int even_odd, kx_matrix ctm, kx_rect)
{
    Element{ctx, dev, "clip_path"}.winding(even_odd).matrix(ctm).end_with(path);
}

// The stroke state and the rectangle are left out, so the trace shows that a stroke clips but not
// its width or dashes.
void clip_stroke_path(kx_context *ctx, kx_device *dev, const kx_path *path, const kx_stroke_state *, kx_matrix ctm,
                      kx_rect)
{
    Element{ctx, dev, "clip_stroke_path"}.matrix(ctm).end_with(path);
}

void fill_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm, kx_colorspace *colorspace,
               const float *color, float alpha, const kx_color_params *)
{
    Element{ctx, dev, "fill_text"}.paint(colorspace, color, alpha).matrix(ctm).end_with(text);
}

void stroke_text(kx_context *ctx, kx_device *dev, const kx_text *text, const kx_stroke_state *, kx_matrix ctm,
                 kx_colorspace *colorspace, const float *color, float alpha, const kx_color_params *)
{
    Element{ctx, dev, "stroke_text"}.paint(colorspace, color, alpha).matrix(ctm).end_with(text);
}

void clip_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm, kx_rect)
{
    Element{ctx, dev, "clip_text"}.matrix(ctm).end_with(text);
}

void clip_stroke_text(kx_context *ctx, kx_device *dev, const kx_text *text, const kx_stroke_state *, kx_matrix ctm,
                      kx_rect)
{
    Element{ctx, dev, "clip_stroke_text"}.matrix(ctm).end_with(text);
}

void ignore_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm)
{
    Element{ctx, dev, "ignore_text"}.matrix(ctm).end_with(text);
}

// Calls alpha directly rather than through paint, so the attribute is written even at 1. The shade
// itself is not described.
void fill_shade(kx_context *ctx, kx_device *dev, kx_shade *, kx_matrix ctm, float alpha, const kx_color_params *)
{
    Element{ctx, dev, "fill_shade"}.alpha(alpha).matrix(ctm).end_empty();
}

void fill_image(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, float alpha, const kx_color_params *)
{
    Element{ctx, dev, "fill_image"}.alpha(alpha).matrix(ctm).size(image).end_empty();
}

// The mask takes its colour from paint, as a path does. The matrix comes before the colour here;
// XML gives attribute order no meaning, but a textual comparison of traces would notice a change.
void fill_image_mask(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, kx_colorspace *colorspace,
                     const float *color, float alpha, const kx_color_params *)
{
    Element{ctx, dev, "fill_image_mask"}.matrix(ctm).paint(colorspace, color, alpha).size(image).end_empty();
}

void clip_image_mask(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, kx_rect)
{
    Element{ctx, dev, "clip_image_mask"}.matrix(ctm).size(image).end_empty();
}

// Clips do not nest as elements: a clip call writes a finished element and this writes another, so
// a reader has to pair them up.
void pop_clip(kx_context *ctx, kx_device *dev)
{
    Element{ctx, dev, "pop_clip"}.end_empty();
}

// The start tag is left open, so the calls that follow are written inside it until end_mask. The
// colour space and the colour are not traced.
void begin_mask(kx_context *ctx, kx_device *dev, kx_rect area, int luminosity, kx_colorspace *, const float *,
                const kx_color_params *)
{
    Element{ctx, dev, "mask"}.print(" bbox=\"%R\" s=\"%s\"", &area, luminosity ? "luminosity" : "alpha").leave_open();
}

// Written as a plain string, because the constructor of Element would begin a new start tag. The
// name must match the one in begin_mask.
void end_mask(kx_context *ctx, kx_device *dev)
{
    kx_write_string(ctx, output_of(dev), "</mask>\n");
}

void begin_group(kx_context *ctx, kx_device *dev, kx_rect area, kx_colorspace *, int isolated, int knockout,
                 int blendmode, float alpha)
{
    Element group{ctx, dev, "group"};
    group.print(" bbox=\"%R\" isolated=\"%d\" knockout=\"%d\"", &area, isolated, knockout);
    group.print(" blendmode=\"%s\"", kx_blendmode_name(blendmode)).alpha(alpha).leave_open();
}

void end_group(kx_context *ctx, kx_device *dev)
{
    kx_write_string(ctx, output_of(dev), "</group>\n");
}

// Answers 0 whatever the id, since nothing about earlier tiles is remembered here.
int begin_tile(kx_context *ctx, kx_device *dev, kx_rect area, kx_rect view, float xstep, float ystep, kx_matrix ctm,
               int id)
{
    Element tile{ctx, dev, "tile"};
    tile.print(" id=\"%d\" area=\"%R\" view=\"%R\"", id, &area, &view);
    tile.print(" xstep=\"%g\" ystep=\"%g\"", xstep, ystep).matrix(ctm).leave_open();
    return 0;
}

void end_tile(kx_context *ctx, kx_device *dev)
{
    kx_write_string(ctx, output_of(dev), "</tile>\n");
}

void begin_layer(kx_context *ctx, kx_device *dev, const char *name)
{
    Element{ctx, dev, "layer"}.escaped("name", name).leave_open();
}

void end_layer(kx_context *ctx, kx_device *dev)
{
    kx_write_string(ctx, output_of(dev), "</layer>\n");
}

} // namespace

// Slots that are not assigned here keep what new_device gives them. No drop function is set for
// the output, so whoever made it still has to close and drop it.
kx_device *kx_new_trace_device(kx_context *ctx, kx_output *out)
{
    auto *dev = kx::new_device<kx_trace_device>(ctx);
    dev->fill_path = fill_path;
    dev->stroke_path = stroke_path;
    dev->clip_path = clip_path;
    dev->clip_stroke_path = clip_stroke_path;
    dev->fill_text = fill_text;
    dev->stroke_text = stroke_text;
    dev->clip_text = clip_text;
    dev->clip_stroke_text = clip_stroke_text;
    dev->ignore_text = ignore_text;
    dev->fill_shade = fill_shade;
    dev->fill_image = fill_image;
    dev->fill_image_mask = fill_image_mask;
    dev->clip_image_mask = clip_image_mask;
    dev->pop_clip = pop_clip;
    dev->begin_mask = begin_mask;
    dev->end_mask = end_mask;
    dev->begin_group = begin_group;
    dev->end_group = end_group;
    dev->begin_tile = begin_tile;
    dev->end_tile = end_tile;
    dev->begin_layer = begin_layer;
    dev->end_layer = end_layer;
    dev->out = out;
    return dev;
}
