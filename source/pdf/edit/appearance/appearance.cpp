/*
 * Collects the PDF operators for one annotation in a growing buffer. Construction reads the
 * annotation's Rect and allocates the buffer; after that, write and print append in the order of
 * the calls, and set_color turns a colour array into an operator through print. Resources stay
 * unset until new_resources, which replaces earlier ones.
 */
#include "pdf/edit/appearance/appearance.h"

#include "runtime/buffer.h"

#include <cstdarg>

namespace pdf {
namespace {

constexpr size_t initial_capacity = 1024;

const char *color_operator(Paint paint, int component_count)
{
    const bool fills = paint == Paint::fill;
    if (component_count == 1)
        return fills ? "g" : "G";
    if (component_count == 3)
        return fills ? "rg" : "RG";
    // Only 4 components get here, as set_color returns early on 0.
    return fills ? "k" : "K";
}

} // namespace

Appearance::Appearance(kx_context *ctx, pdf_annot *annot)
    : ctx{ctx}, annot{annot}, rect{pdf_dict_get_rect(ctx, annot->obj, PDF_NAME(Rect))},
      contents{ctx, kx_new_buffer(ctx, initial_capacity)}
{
}

void Appearance::write(std::string_view text)
{
    kx::append(ctx, contents.get(), text);
}

void Appearance::print(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    kx_append_vprintf(ctx, contents.get(), format, arguments);
    va_end(arguments);
}

bool Appearance::set_color(Paint paint, pdf_obj *array)
{
    const AnnotColor color = to_annot_color(ctx, array);
    if (color.count == 0)
        return false;

    for (int i = 0; i < color.count; ++i)
        print("%g ", color.components[i]);
    // For a fill, [1 0 0] gives "1 0 0 rg".
    print("%s\n", color_operator(paint, color.count));
    return true;
}

pdf_obj *Appearance::new_resources(pdf_obj *category)
{
    resources = {ctx, pdf_new_dict(ctx, annot->page->doc, 1)};
    return pdf_dict_put_dict(ctx, resources.get(), category, 1);
}

} // namespace pdf
