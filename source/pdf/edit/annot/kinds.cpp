/*
 * Translates between the enumerators for annotation kinds and line endings and their PDF names,
 * and decides which kinds may have which entries. Each name table is indexed by its enumerator, so
 * one search serves both directions from text. Property keeps its kinds as a bit mask and looks up
 * the Subtype afresh at each check; checked_key and get build on that check and throw when it
 * fails.
 */
#include "pdf/edit/annot/kinds.h"

#include <array>

namespace {

/// In the order of pdf_annot_kind.
constexpr std::array<std::string_view, PDF_ANNOT_3D + 1> subtype_names{
    "Text",        "Link",      "FreeText",       "Line",     "Square",    "Circle", "Polygon",
    "PolyLine",    "Highlight", "Underline",      "Squiggly", "StrikeOut", "Stamp",  "Caret",
    "Ink",         "Popup",     "FileAttachment", "Sound",    "Movie",     "Widget", "Screen",
    "PrinterMark", "TrapNet",   "Watermark",      "3D"};

/// In the order of pdf_line_ending.
constexpr std::array<std::string_view, PDF_ANNOT_LE_SLASH + 1> line_ending_names{
    "None", "Square", "Circle", "Diamond", "OpenArrow", "ClosedArrow", "Butt", "ROpenArrow", "RClosedArrow", "Slash"};

template <class Enum>
Enum find_name(std::span<const std::string_view> names, std::string_view name, Enum fallback)
{
    const auto found = std::ranges::find(names, name);
    // The position is the value, so a table must start with the enumerator 0 and have no gaps.
    return found == names.end() ? fallback : static_cast<Enum>(found - names.begin());
}

} // namespace

const char *pdf_string_from_annot_type(kx_context *, int kind)
{
    // data() ends in a NUL here, since the views cover whole literals.
    return pdf::is_annot_kind(kind) ? subtype_names[kind].data() : "UNKNOWN";
}

pdf_annot_kind pdf_annot_type_from_string(kx_context *, const char *name)
{
    // The name must not be null, as a string_view is made from it. Case matters: "ink" is unknown.
    return find_name(subtype_names, name, PDF_ANNOT_UNKNOWN);
}

pdf_annot_kind pdf_annot_type(kx_context *ctx, pdf_annot *annot)
{
    return pdf_annot_type_from_string(ctx, pdf_dict_get_name(ctx, annot->obj, PDF_NAME(Subtype)));
}

const char *pdf_string_from_line_ending(kx_context *, int ending)
{
    const bool is_known = ending >= PDF_ANNOT_LE_NONE && ending <= PDF_ANNOT_LE_SLASH;
    // Values outside the table give "None".
    return line_ending_names[is_known ? ending : PDF_ANNOT_LE_NONE].data();
}

pdf_obj *pdf_name_from_line_ending(kx_context *ctx, int ending)
{
    return pdf::find_built_in_name(pdf_string_from_line_ending(ctx, ending));
}

pdf_line_ending pdf_line_ending_from_string(kx_context *, const char *name)
{
    return find_name(line_ending_names, name, PDF_ANNOT_LE_NONE);
}

pdf_line_ending pdf_line_ending_from_name(kx_context *ctx, pdf_obj *name)
{
    return pdf_line_ending_from_string(ctx, pdf_to_name(ctx, name));
}

namespace pdf {

bool is_link_or_popup(kx_context *ctx, pdf_obj *dict)
{
    return has_name(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Link)) ||
           has_name(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Popup));
}

bool Property::is_allowed(kx_context *ctx, pdf_annot *annot) const
{
    const pdf_annot_kind kind = pdf_annot_type(ctx, annot);
    // The range check comes first, because a shift by a value outside the mask is undefined. Ink
    // is kind 14, so its property has bit 14 set, and shifting right by 14 leaves a 1.
    return is_annot_kind(kind) && (kinds_ >> kind & 1);
}

pdf_obj *Property::checked_key(kx_context *ctx, pdf_annot *annot) const
{
    // A built-in name is its enumerator cast to a pointer. Nothing is allocated, so there is
    // nothing to release, and it must not be dereferenced.
    auto *key = reinterpret_cast<pdf_obj *>(static_cast<uintptr_t>(key_));
    if (!is_allowed(ctx, annot))
        kx_throw(ctx, KX_ERROR_GENERIC, "%s annotations have no %s property",
                 pdf_dict_get_name(ctx, annot->obj, PDF_NAME(Subtype)), pdf_to_name(ctx, key));
    return key;
}

pdf_obj *Property::get(kx_context *ctx, pdf_annot *annot) const
{
    // Null means that the kind may have the entry but this annotation does not.
    return pdf_dict_get(ctx, annot->obj, checked_key(ctx, annot));
}

} // namespace pdf
