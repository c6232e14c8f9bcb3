// Structured text as plain text, HTML, XHTML and XML.

#include "document/stext/page.h"
#include "document/xml_escape.h"
#include "kelvo/convenience.h"
#include "kelvo/strings.h"
#include "support/ascii.h"
#include "support/checked.h"
#include "support/utf8.h"

#include <array>
#include <cstring>
#include <utility>

namespace kx::stext {
namespace {

/// How far above the start of its line a superscript stands, in font sizes.
constexpr float min_superscript_rise = 0.1f;

constexpr const char *html_header = "<!DOCTYPE html>\n"
                                    "<html>\n"
                                    "<head>\n"
                                    "<style>\n"
                                    "body{background-color:gray}\n"
                                    "div{position:relative;background-color:white;margin:1em auto}\n"
                                    "p{position:absolute;margin:0}\n"
                                    "img{position:absolute}\n"
                                    "</style>\n"
                                    "</head>\n"
                                    "<body>\n";

constexpr const char *xhtml_header = "<?xml version=\"1.0\"?>\n"
                                     "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\""
                                     " \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
                                     "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
                                     "<head>\n"
                                     "<style>\n"
                                     "body{background-color:gray}\n"
                                     "div{background-color:white;margin:1em;padding:1em}\n"
                                     "p{white-space:pre-wrap}\n"
                                     "</style>\n"
                                     "</head>\n"
                                     "<body>\n";

struct Style {
    kx_font *font = nullptr;
    float size = 0;
    bool superscript = false;
};

/// How a format marks up runs of characters.
struct Markup {
    void (*begin_style)(kx_context *ctx, kx_output *out, const Style &style);
    void (*end_style)(kx_context *ctx, kx_output *out, const Style &style);
    bool follows_superscript; // Whether a change of that alone starts a new run.
};

Style style_of(const kx_stext_line &line, const kx_stext_char &ch)
{
    const bool is_upright = line.wmode == 0 && line.dir.x == 1 && line.dir.y == 0;
    return {ch.font, ch.size, is_upright && ch.origin.y < line.first_char->origin.y - min_superscript_rise * ch.size};
}

/// Keeps the tags of one style open for as long as the characters have it.
class Run {
public:
    Run(kx_context *ctx, kx_output *out, const Markup &markup) : ctx_{ctx}, out_{out}, markup_{markup} {}

    void switch_to(const Style &style)
    {
        const bool moves = markup_.follows_superscript && style.superscript != open_.superscript;
        if (style.font == open_.font && style.size == open_.size && !moves)
            return;
        end();
        open_ = style;
        markup_.begin_style(ctx_, out_, open_);
    }

    void print(const kx_stext_line &line)
    {
        for (const kx_stext_char &ch : chars_of(line)) {
            switch_to(style_of(line, ch));
            write_xml_rune(ctx_, out_, ch.c);
        }
    }

    void end()
    {
        if (open_.font)
            markup_.end_style(ctx_, out_, open_);
        open_ = {};
    }

private:
    kx_context *ctx_;
    kx_output *out_;
    const Markup &markup_;
    Style open_;
};

/// The name without the tag of a subset, as in "ABCDEF+Name".
const char *plain_name_of(kx_context *ctx, kx_font *font)
{
    const char *name = kx_font_name(ctx, font);
    const char *plus = std::strchr(name, '+');
    return plus ? plus + 1 : name;
}

const char *generic_family_of(kx_context *ctx, kx_font *font)
{
    if (kx_font_is_monospaced(ctx, font))
        return ",monospace";
    return kx_font_is_serif(ctx, font) ? ",serif" : ",sans-serif";
}

/// A value for the CSS property font-family. The name comes from the file, so only harmless bytes of it get through.
std::array<char, 80> kx_stext_font_family(kx_context *ctx, kx_font *font)
{
    std::array<char, 80> family;
    kx_strlcpy(family.data(), plain_name_of(ctx, font), family.size());
    if (char *suffix = std::strrchr(family.data(), '-'))
        *suffix = '\0';
    for (char *c = family.data(); *c; ++c) {
        if (!is_letter(*c) && !is_digit(*c) && *c != ' ' && *c != '-')
            *c = '_';
    }
    kx_strlcat(family.data(), generic_family_of(ctx, font), family.size());
    return family;
}

void kx_stext_xhtml_style_begin(kx_context *ctx, kx_output *out, const Style &style)
{
    if (style.superscript)
        kx_write_string(ctx, out, "<sup>");
    if (kx_font_is_monospaced(ctx, style.font))
        kx_write_string(ctx, out, "<tt>");
    if (kx_font_is_bold(ctx, style.font))
        kx_write_string(ctx, out, "<b>");
    if (kx_font_is_italic(ctx, style.font))
        kx_write_string(ctx, out, "<i>");
}

void kx_stext_xhtml_style_end(kx_context *ctx, kx_output *out, const Style &style)
{
    if (kx_font_is_italic(ctx, style.font))
        kx_write_string(ctx, out, "</i>");
    if (kx_font_is_bold(ctx, style.font))
        kx_write_string(ctx, out, "</b>");
    if (kx_font_is_monospaced(ctx, style.font))
        kx_write_string(ctx, out, "</tt>");
    if (style.superscript)
        kx_write_string(ctx, out, "</sup>");
}

void kx_stext_html_style_begin(kx_context *ctx, kx_output *out, const Style &style)
{
    kx_stext_xhtml_style_begin(ctx, out, style);
    kx_write_printf(ctx, out, "<span style=\"font-family:%s;font-size:%gpt;\">",
                    kx_stext_font_family(ctx, style.font).data(), style.size);
}

void kx_stext_html_style_end(kx_context *ctx, kx_output *out, const Style &style)
{
    kx_write_string(ctx, out, "</span>");
    kx_stext_xhtml_style_end(ctx, out, style);
}

void xml_style_begin(kx_context *ctx, kx_output *out, const Style &style)
{
    kx_write_string(ctx, out, "<font name=\"");
    write_xml_text(ctx, out, plain_name_of(ctx, style.font));
    kx_write_printf(ctx, out, "\" size=\"%g\">\n", style.size);
}

void xml_style_end(kx_context *ctx, kx_output *out, const Style &)
{
    kx_write_string(ctx, out, "</font>\n");
}

constexpr Markup html{kx_stext_html_style_begin, kx_stext_html_style_end, false};
constexpr Markup xhtml{kx_stext_xhtml_style_begin, kx_stext_xhtml_style_end, true};
constexpr Markup xml{xml_style_begin, xml_style_end, false};

/// A rectangle in whole points.
struct Box {
    explicit Box(kx_rect rect)
        : left{saturate<int>(rect.x0)}, top{saturate<int>(rect.y0)}, width{saturate<int>(rect.x1 - rect.x0)},
          height{saturate<int>(rect.y1 - rect.y0)}
    {
    }

    int left, top, width, height;
};

void kx_print_stext_block_as_html(kx_context *ctx, kx_output *out, const kx_stext_block &block)
{
    if (block.type == KX_STEXT_BLOCK_IMAGE) {
        const Box box{block.bbox};
        kx_write_printf(ctx, out, "<img style=\"top:%dpt;left:%dpt;width:%dpt;height:%dpt\" src=\"data:", box.top,
                        box.left, box.width, box.height);
        kx_write_image_as_data_uri(ctx, out, block.u.image.image);
        return kx_write_string(ctx, out, "\">\n");
    }

    Run run{ctx, out, html};
    for (const kx_stext_line &line : lines_of(block)) {
        const Box box{line.bbox};
        kx_write_printf(ctx, out, "<p style=\"top:%dpt;left:%dpt;\">", box.top, box.left);
        run.print(line);
        run.end();
        kx_write_string(ctx, out, "</p>\n");
    }
}

void kx_print_stext_block_as_xhtml(kx_context *ctx, kx_output *out, const kx_stext_block &block)
{
    if (block.type == KX_STEXT_BLOCK_IMAGE) {
        const Box box{block.bbox};
        kx_write_printf(ctx, out, "<p><img width=\"%d\" height=\"%d\" src=\"data:", box.width, box.height);
        kx_write_image_as_data_uri(ctx, out, block.u.image.image);
        return kx_write_string(ctx, out, "\"/></p>\n");
    }

    Run run{ctx, out, xhtml};
    kx_write_string(ctx, out, "<p>");
    for (const kx_stext_line &line : lines_of(block))
        run.print(line);
    run.end();
    kx_write_string(ctx, out, "</p>\n");
}

void print_line_as_xml(kx_context *ctx, kx_output *out, const kx_stext_line &line)
{
    kx_write_printf(ctx, out, "<line bbox=\"%R\" wmode=\"%d\" dir=\"%P\">\n", &line.bbox, line.wmode, &line.dir);
    Run run{ctx, out, xml};
    for (const kx_stext_char &ch : chars_of(line)) {
        run.switch_to(style_of(line, ch));
        kx_write_printf(ctx, out, "<char quad=\"%P %P %P %P\" x=\"%g\" y=\"%g\" c=\"", &ch.quad.ul, &ch.quad.ur,
                        &ch.quad.ll, &ch.quad.lr, ch.origin.x, ch.origin.y);
        write_xml_rune(ctx, out, ch.c);
        kx_write_string(ctx, out, "\"/>\n");
    }
    run.end();
    kx_write_string(ctx, out, "</line>\n");
}

void print_block_as_xml(kx_context *ctx, kx_output *out, const kx_stext_block &block)
{
    if (block.type == KX_STEXT_BLOCK_IMAGE)
        return kx_write_printf(ctx, out, "<image bbox=\"%R\" />\n", &block.bbox);

    kx_write_printf(ctx, out, "<block bbox=\"%R\">\n", &block.bbox);
    for (const kx_stext_line &line : lines_of(block))
        print_line_as_xml(ctx, out, line);
    kx_write_string(ctx, out, "</block>\n");
}

/// Gathers the UTF-8 of many characters, so that the output gets a few large writes rather than one a character.
class Batch {
public:
    Batch(kx_context *ctx, kx_output *out) : ctx_{ctx}, out_{out} {}

    void put(int rune)
    {
        if (size_ > bytes_.size() - max_utf8_length)
            flush();
        size_ += encode_utf8(static_cast<char32_t>(rune), bytes_.data() + size_);
    }

    void flush() { kx_write_data(ctx_, out_, bytes_.data(), std::exchange(size_, 0)); }

private:
    kx_context *ctx_;
    kx_output *out_;
    std::array<char, 1024> bytes_;
    size_t size_ = 0;
};

} // namespace
} // namespace kx::stext

using namespace kx::stext;

void kx_print_stext_page_as_text(kx_context *ctx, kx_output *out, const kx_stext_page *page)
{
    Batch batch{ctx, out};
    for (const kx_stext_block &block : blocks_of(*page)) {
        for (const kx_stext_line &line : lines_of(block)) {
            for (const kx_stext_char &ch : chars_of(line))
                batch.put(ch.c);
            batch.put('\n');
        }
        if (block.type == KX_STEXT_BLOCK_TEXT)
            batch.put('\n');
    }
    batch.flush();
}

void kx_print_stext_header_as_html(kx_context *ctx, kx_output *out)
{
    kx_write_string(ctx, out, html_header);
}

void kx_print_stext_page_as_html(kx_context *ctx, kx_output *out, const kx_stext_page *page)
{
    const Box box{page->mediabox};
    kx_write_printf(ctx, out, "<div style=\"width:%dpt;height:%dpt\">\n", box.width, box.height);
    for (const kx_stext_block &block : blocks_of(*page))
        kx_print_stext_block_as_html(ctx, out, block);
    kx_write_string(ctx, out, "</div>\n");
}

void kx_print_stext_trailer_as_html(kx_context *ctx, kx_output *out)
{
    kx_write_string(ctx, out, "</body>\n</html>\n");
}

void kx_print_stext_header_as_xhtml(kx_context *ctx, kx_output *out)
{
    kx_write_string(ctx, out, xhtml_header);
}

void kx_print_stext_page_as_xhtml(kx_context *ctx, kx_output *out, const kx_stext_page *page)
{
    kx_write_string(ctx, out, "<div>\n");
    for (const kx_stext_block &block : blocks_of(*page))
        kx_print_stext_block_as_xhtml(ctx, out, block);
    kx_write_string(ctx, out, "</div>\n");
}

void kx_print_stext_trailer_as_xhtml(kx_context *ctx, kx_output *out)
{
    kx_print_stext_trailer_as_html(ctx, out);
}

void kx_print_stext_page_as_xml(kx_context *ctx, kx_output *out, const kx_stext_page *page)
{
    const kx_rect &box = page->mediabox;
    kx_write_printf(ctx, out, "<page width=\"%g\" height=\"%g\">\n", box.x1 - box.x0, box.y1 - box.y0);
    for (const kx_stext_block &block : blocks_of(*page))
        print_block_as_xml(ctx, out, block);
    kx_write_string(ctx, out, "</page>\n");
}
