/*
 * Reads default appearance strings into a font, size and colour, and writes such strings back into
 * dictionaries. Parser does all its work in its constructor, on a shortened copy of the text, and
 * the results are then fetched from it. Reading starts at the annotation and falls back to the
 * AcroForm entry of the document catalog. Results name one of the known form fonts, while
 * recolouring keeps the font name of the model, whether known or not. Writing goes through
 * pdf_print_default_appearance, for annotations and for other dictionaries alike.
 */
#include "pdf/edit/annot/default_appearance.h"

#include "kelvo/format.h"
#include "kelvo/strings.h"

#include <cstring>

namespace pdf {
namespace {

/// The room for a default appearance string, with its NUL; what is longer is cut.
constexpr size_t max_string_size = 100;

// A name that is missing here leaves the font of the result as it was, at first Helv.
constexpr FormFont form_fonts[] = {
    {"Cour", "Courier"}, default_form_font, {"TiRo", "Times-Roman"}, {"Symb", "Symbol"}, {"ZaDb", "ZapfDingbats"},
};

/// Follows the three operators that matter in such a string: Tf, g and rg.
class Parser : kx::Pinned {
public:
    explicit Parser(const char *text)
    {
        // The names found later point into this copy, so they live as long as the parser and would
        // dangle if it were moved.
        kx_strlcpy(tokens_, text, sizeof tokens_);
        char *rest = tokens_;
        while (const char *token = kx_strsep(&rest, " \n\r\t")) {
            // Two separators in a row yield an empty token, which is neither a number nor an
            // operator.
            if (*token == '/')
                take_name(token + 1);
            else if (*token != '\0' && !take_number(token))
                take_operator(token);
        }
    }

    const DefaultAppearance &result() const { return result_; }

    /// The font that the string selects, even one that is not among the form fonts.
    const char *selected_font() const { return selected_font_ ? selected_font_ : result_.font.short_name; }

private:
    void take_name(const char *name)
    {
        // Kept apart from the result: after "/Arial 10 Tf" selected_font() is Arial, but the font
        // of the result is still Helv.
        last_name_ = name;
        for (const FormFont &font : form_fonts) {
            if (std::strcmp(name, font.short_name) == 0)
                result_.font = font;
        }
    }

    bool take_number(const char *token)
    {
        char *end;
        const float number = kx_strtof(token, &end);
        // The whole token must be a number; "12pt" is passed on as an operator.
        if (*end != '\0')
            return false;
        // Operands beyond the third are dropped, which keeps the index within the array.
        if (operand_count_ < operands_.size())
            operands_[operand_count_++] = number;
        return true;
    }

    void take_operator(std::string_view name)
    {
        if (name == "Tf") {
            // The font name is not counted as an operand, so the size is the first number.
            result_.size = operands_[0];
            selected_font_ = last_name_;
        } else if (name == "g") {
            result_.color.fill(operands_[0]);
        } else if (name == "rg") {
            result_.color = operands_;
        }
        // Unknown operators discard their operands too. Otherwise the four numbers of a k would be
        // taken for those of a following rg.
        operand_count_ = 0;
    }

    char tokens_[max_string_size];
    std::array<float, 3> operands_{};
    size_t operand_count_ = 0;
    const char *last_name_ = nullptr;
    const char *selected_font_ = nullptr;
    DefaultAppearance result_;
};

void unpack(const DefaultAppearance &appearance, const char **font, float *size, float *color)
{
    *font = appearance.font.short_name;
    *size = appearance.size;
    // The caller's array must have room for three floats.
    std::ranges::copy(appearance.color, color);
}

void put_default_appearance(kx_context *ctx, pdf_obj *dict, const char *font, float size, const float *color)
{
    char text[max_string_size];
    pdf_print_default_appearance(ctx, text, sizeof text, font, size, color);
    pdf_dict_put_string(ctx, dict, PDF_NAME(DA), text, std::strlen(text));
}

} // namespace

DefaultAppearance default_appearance_of(kx_context *ctx, pdf_annot *annot)
{
    // The Parent of other annotations is not a field, and hands nothing down.
    pdf_obj *string = pdf_annot_type(ctx, annot) == PDF_ANNOT_WIDGET
                          ? pdf_dict_get_inheritable(ctx, annot->obj, PDF_NAME(DA))
                          : pdf_dict_get(ctx, annot->obj, PDF_NAME(DA));
    if (!string)
        string = catalog(ctx, annot->page->doc, PDF_NAME(AcroForm), PDF_NAME(DA));
    // The result is copied out before the temporary parser is destroyed.
    return Parser{pdf_to_str_buf(ctx, string)}.result();
}

void put_recolored_default_appearance(kx_context *ctx, pdf_obj *dict, const char *model, Rgb color)
{
    // The parser needs a name, since selected_font() may point into its buffer until the string is
    // written.
    const Parser parser{model};
    put_default_appearance(ctx, dict, parser.selected_font(), parser.result().size, color.data());
}

} // namespace pdf

void pdf_parse_default_appearance(kx_context *, const char *text, const char **font, float *size, float color[3])
{
    // The font name outlives the parser, because it is a literal from the font table and not part
    // of the parsed copy.
    pdf::unpack(pdf::Parser{text}.result(), font, size, color);
}

void pdf_print_default_appearance(kx_context *, char *buffer, size_t buffer_size, const char *font, float size,
                                  const float color[3])
{
    // Black needs no operator, as it is what the parser starts from. Helv at 12 in red gives
    // "/Helv 12 Tf 1 0 0 rg".
    if (color[0] > 0 || color[1] > 0 || color[2] > 0)
        kx_snprintf(buffer, buffer_size, "/%s %g Tf %g %g %g rg", font, size, color[0], color[1], color[2]);
    else
        kx_snprintf(buffer, buffer_size, "/%s %g Tf", font, size);
}

void pdf_annot_default_appearance(kx_context *ctx, pdf_annot *annot, const char **font, float *size, float color[3])
{
    pdf::unpack(pdf::default_appearance_of(ctx, annot), font, size, color);
}

void pdf_set_annot_default_appearance(kx_context *ctx, pdf_annot *annot, const char *font, float size,
                                      const float color[3])
{
    pdf::put_default_appearance(ctx, annot->obj, font, size, color);
    // The default style and the rich text carry formatting of their own, which would contradict
    // the new string.
    pdf_dict_del(ctx, annot->obj, PDF_NAME(DS));
    pdf_dict_del(ctx, annot->obj, PDF_NAME(RC));
    pdf_dirty_annot(ctx, annot);
}
