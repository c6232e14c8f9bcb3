#include "pdf/edit/appearance/text.h"

#include "kelvo/pdf/encoding.h"
#include "kelvo/pdf/font.h"
#include "support/utf8.h"

namespace pdf {
namespace {

constexpr int middle_dot = 0xB7; // In Unicode and in WinAnsiEncoding alike.
constexpr float default_multiline_size = 12;
constexpr float ascent = 0.8f;
constexpr double leading = 1.15; // As a float it would make 13.799999 of size 12.
constexpr float glyph_units_per_em = 1000;

/// Takes the first character off a text that is not empty.
std::string_view take_character(std::string_view &text)
{
    const std::string_view character = text.substr(0, kx::decode_utf8(text).length);
    text.remove_prefix(character.size());
    return character;
}

/// The same, but answers with the character that will be shown for it.
int take_shown_rune(std::string_view &text)
{
    const int rune = static_cast<int>(kx::decode_utf8(take_character(text)).rune);
    return pdf_winansi_from_unicode(rune) < 0 ? middle_dot : rune;
}

struct Line {
    std::string_view text;
    float width;
};

/// Arranges text of one font and size inside the margins of a box.
class Typesetter {
public:
    Typesetter(Appearance &out, const BaseFont &font, const TextBox &box)
        : out_{out}, font_{font}, box_{box}, width_{box.width - 2 * box.margin.x}, height_{box.height -
                                                                                           2 * box.margin.y}
    {
    }

    /// Size 0 means the largest that fits. Answers false when there is no room for any.
    bool choose_size(float size, std::string_view text)
    {
        if (size != 0 || box_.multiline) {
            size_ = size != 0 ? size : default_multiline_size;
            return true;
        }
        const float text_width = font_.width_of(text);
        size_ = text_width > 0 ? std::min(width_ / text_width, height_) : height_;
        return size_ > 0 && width_ > 0;
    }

    float size() const { return size_; }

    void write_single_line(std::string_view text)
    {
        move_by(indent_for(font_.width_of(text) * size_) + box_.margin.x, centred_baseline());
        write_string(out_, text);
        out_.write(" Tj\n");
    }

    void write_comb(std::string_view text)
    {
        move_by(box_.margin.x, centred_baseline());
        const float cell = width_ * glyph_units_per_em / size_ / static_cast<float>(box_.comb_cells);
        float previous_gap = 0;
        out_.write("[");
        while (!text.empty()) {
            const std::string_view character = take_character(text);
            const float gap = (cell - font_.width_of(character) * glyph_units_per_em) / 2;
            out_.print("%g", -(gap + previous_gap));
            write_string(out_, character);
            previous_gap = gap;
        }
        out_.write("] TJ\n");
    }

    void write_lines(std::string_view text)
    {
        out_.print("%g TL\n", leading * size_);
        move_by(box_.margin.x, height_ + box_.margin.y + size_ - ascent * size_);

        const bool is_indented = box_.quadding != align_left;
        float previous_indent = 0;
        while (!text.empty()) {
            const Line line = take_line(text);
            if (is_indented) {
                const float indent = indent_for(line.width);
                out_.print("%g %g Td ", indent - previous_indent, -size_);
                previous_indent = indent;
            }
            write_string(out_, line.text);
            out_.write(is_indented ? "Tj\n" : "'\n");
        }
    }

private:
    void move_by(float x, float y) { out_.print("%g %g Td\n", x, y); }

    float centred_baseline() const { return height_ + box_.margin.y - ascent * size_ - (height_ - size_) / 2; }

    float indent_for(float line_width) const
    {
        if (box_.quadding == align_left)
            return 0;
        const float spare = width_ - line_width;
        return box_.quadding == align_centre ? spare / 2 : spare;
    }

    /// Takes a line off the text: up to a line break, or to the last space before it grows too wide.
    Line take_line(std::string_view &text) const
    {
        std::optional<Line> up_to_space;
        std::string_view rest = text;
        const auto taken = [&] { return text.substr(0, text.size() - rest.size()); };

        float width = 0;
        while (!rest.empty() && rest[0] != '\r' && rest[0] != '\n') {
            const std::string_view character = take_character(rest);
            if (character == " ")
                up_to_space = {taken(), width};
            width += font_.width_of(character) * size_;
            if (up_to_space && width > width_) {
                text.remove_prefix(up_to_space->text.size());
                return *up_to_space;
            }
        }

        const Line line{taken(), width};
        if (!rest.empty())
            rest.remove_prefix(rest.starts_with("\r\n") ? 2 : 1);
        text = rest;
        return line;
    }

    Appearance &out_;
    const BaseFont &font_;
    const TextBox &box_;
    float width_; // Inside the margins, as is the height.
    float height_;
    float size_ = 0;
};

} // namespace

BaseFont::BaseFont(kx_context *ctx, const char *name) : ctx_{ctx}, font_{ctx, kx_new_base14_font(ctx, name)} {}

float BaseFont::width_of(std::string_view text) const
{
    float width = 0;
    while (!text.empty()) {
        const int glyph = kx_encode_character(ctx_, font_.get(), take_shown_rune(text));
        width += kx_advance_glyph(ctx_, font_.get(), glyph, 0);
    }
    return width;
}

void BaseFont::add_to(Appearance &out, const char *resource_name) const
{
    const Obj font{ctx_, pdf_add_simple_font(ctx_, out.annot->page->doc, font_.get(), PDF_SIMPLE_ENCODING_LATIN)};
    pdf_dict_puts(ctx_, out.new_resources(PDF_NAME(Font)), resource_name, font.get());
}

void write_string(Appearance &out, std::string_view text)
{
    out.write("(");
    while (!text.empty()) {
        const int code = pdf_winansi_from_unicode(take_shown_rune(text));
        if (code == '(' || code == ')' || code == '\\')
            out.write("\\");
        kx_append_byte(out.ctx, out.contents.get(), code);
    }
    out.write(")");
}

void write_text_in_box(Appearance &out, std::string_view text, const DefaultAppearance &style, const TextBox &box)
{
    const BaseFont font{out.ctx, style.font.base_name};
    Typesetter typesetter{out, font, box};
    if (!typesetter.choose_size(style.size, text))
        return;

    font.add_to(out, style.font.short_name);
    out.write("BT\n");
    out.print("%g %g %g rg\n", style.color[0], style.color[1], style.color[2]);
    out.print("/%s %g Tf\n", style.font.short_name, typesetter.size());
    if (box.comb_cells > 0)
        typesetter.write_comb(text);
    else if (box.multiline)
        typesetter.write_lines(text);
    else
        typesetter.write_single_line(text);
    out.write("ET\n");
}

} // namespace pdf
