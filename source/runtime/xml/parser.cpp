/*
 * Turns the bytes of a buffer into a tree of nodes held in one pool. kx_parse_xml settles the
 * encoding and hands UTF-8 text to Parser, whose parse loop alternates between a run of text and
 * one piece of markup until nothing is left. The consume helpers cut what they read from the front
 * of a string_view passed by reference, so the view itself is the read position. New nodes go
 * under parent_, which start tags move down and closing tags move up. Strings are copied into the
 * pool, so the tree needs neither the input nor its converted copy afterwards.
 */
#include "runtime/buffer.h"
#include "runtime/refs.h"
#include "runtime/xml/tree.h"
#include "support/ascii.h"
#include "support/utf8.h"

#include <algorithm>
#include <new>
#include <optional>

namespace {

using std::string_view;

struct Entity {
    string_view name;
    char32_t rune;
};

// Must be sorted by name in byte order, or the binary search in consume_entity_name misses
// entries.
constexpr Entity named_entities[] = {
#include "generated/xml_entities.inc"
};

bool is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_name_character(char c)
{
    return kx::is_letter(c) || kx::is_digit(c) || c == '-' || c == '.' || c == ':' || c == '_';
}

// Leaves the text untouched on a mismatch, so callers can try one prefix after another.
bool consume(string_view &text, string_view prefix)
{
    if (!text.starts_with(prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

string_view consume_while(string_view &text, auto test)
{
    const string_view run{text.begin(), std::ranges::find_if_not(text, test)};
    text.remove_prefix(run.size());
    return run;
}

std::optional<char32_t> consume_code_point(string_view &text)
{
    const int base = consume(text, "x") ? 16 : 10;
    const string_view digits = consume_while(text, base == 16 ? kx::is_hex_digit : kx::is_digit);
    char32_t rune = 0;
    // The cap at max_rune + 1 keeps any number of digits within 32 bits, and a value that reaches
    // it stays there. For the hexadecimal digits 41: 4, then 4 * 16 + 1 = 65.
    for (const char digit : digits)
        rune = std::min<char32_t>(rune * base + kx::hex_value(digit), kx::max_rune + 1);
    return digits.empty() ? std::nullopt : std::optional{rune};
}

std::optional<char32_t> consume_entity_name(string_view &text)
{
    const string_view name = consume_while(text, is_name_character);
    const Entity *entity = std::ranges::lower_bound(named_entities, name, {}, &Entity::name);
    return entity != std::end(named_entities) && entity->name == name ? std::optional{entity->rune} : std::nullopt;
}

/// The character that the reference after an ampersand stands for. Without one, the ampersand stands for itself.
char32_t consume_reference(string_view &text)
{
    // Reads from a copy, so a failed reference takes nothing from the text: if a name has no
    // semicolon after it, the caller gets the ampersand and then reads the name as ordinary text.
    string_view rest = text;
    const auto rune = consume(rest, "#") ? consume_code_point(rest) : consume_entity_name(rest);
    if (!rune || !consume(rest, ";"))
        return '&';
    text = rest;
    return *rune;
}

kx::Ref<kx_buffer> utf8_from_utf16(kx_context *ctx, kx::Bytes bytes, uint16_t (*load)(const uint8_t *))
{
    kx::Ref utf8{ctx, kx_new_buffer(ctx, bytes.size())};
    // An odd byte at the end is ignored.
    for (size_t i = 0; i + 2 <= bytes.size(); i += 2) {
        char32_t rune = load(&bytes[i]);
        // A surrogate pair takes four bytes: D83D DE00 becomes the single rune 1F600, with i moved
        // by 2 here and by 2 in the loop header. A high surrogate with no low one after it is
        // passed on by itself.
        if (kx::is_high_surrogate(rune) && i + 4 <= bytes.size() && kx::is_low_surrogate(load(&bytes[i + 2])))
            rune = kx::combine_surrogates(rune, load(&bytes[i += 2]));
        kx_append_rune(ctx, utf8.get(), static_cast<int>(rune));
    }
    return utf8;
}

class Parser {
public:
    Parser(kx_context *ctx, kx_pool *pool, string_view text, bool preserve_white)
        : ctx_{ctx}, pool_{pool}, rest_{text}, preserve_white_{preserve_white}
    {
    }

    /// Returns the first top-level node.
    kx_xml *parse()
    {
        // Text stops at the next '<' or at the end, so each turn uses up at least one character.
        // Elements still open at the end are accepted.
        while (!rest_.empty()) {
            parse_text();
            if (consume(rest_, "<"))
                parse_markup();
        }
        // document_ goes away with the parser, so the top-level nodes must not keep pointing to
        // it.
        for (kx_xml *node = document_.down; node; node = node->next)
            node->up = nullptr;
        return document_.down;
    }

private:
    [[noreturn]] void fail(const char *message) const { kx_throw(ctx_, KX_ERROR_GENERIC, "%s", message); }

    void expect(string_view prefix, const char *otherwise)
    {
        if (!consume(rest_, prefix))
            fail(otherwise);
    }

    string_view consume_through(string_view end, const char *otherwise)
    {
        const size_t length = rest_.find(end);
        if (length == string_view::npos)
            fail(otherwise);
        const string_view content = rest_.substr(0, length);
        rest_.remove_prefix(length + end.size());
        return content;
    }

    void skip_white() { consume_while(rest_, is_white); }
    string_view consume_name() { return consume_while(rest_, is_name_character); }

    void parse_text()
    {
        string_view text = consume_while(rest_, [](char c) { return c != '<'; });
        // Drops one newline before a closing tag, the counterpart of the one that parse_start_tag
        // drops after a start tag.
        if (rest_.starts_with("</") && text.ends_with('\n'))
            text.remove_suffix(1);
        // Text outside the elements makes no node. White is tested before decoding, so a reference
        // to a space counts as content and is kept.
        if (parent_ != &document_ && !text.empty() && (preserve_white_ || !std::ranges::all_of(text, is_white)))
            add_node()->text = decode(text);
    }

    void parse_markup()
    {
        // The longer prefixes must be tried before the plain "!", which takes whatever is left for
        // a comment. A declaration ends at its first ">", so entity declarations inside a
        // DOCTYPE's brackets can turn up here as markup of their own.
        if (consume(rest_, "/"))
            parse_closing_tag();
        else if (consume(rest_, "!["))
            parse_cdata();
        else if (consume(rest_, "!DOCTYPE") || consume(rest_, "!ENTITY"))
            consume_through(">", "end of data in declaration");
        else if (consume(rest_, "!"))
            skip_comment();
        else if (consume(rest_, "?"))
            consume_through("?>", "end of data in processing instruction");
        else
            parse_start_tag();
    }

    void skip_comment()
    {
        expect("-", "syntax error in comment (<! not followed by --)");
        expect("-", "syntax error in comment (<!- not followed by -)");
        consume_through("-->", "end of data in comment");
    }

    void parse_cdata()
    {
        // Nothing is decoded here, so an ampersand stays as written. The node is added even if the
        // section is empty or white.
        expect("CDATA[", "syntax error in CDATA section");
        const string_view text = consume_through("]]>", "end of data in CDATA section");
        char *copy = new_string(text.size());
        text.copy(copy, text.size());
        add_node()->text = copy;
    }

    void parse_closing_tag()
    {
        skip_white();
        // The name is read but not compared: a closing tag ends the innermost open element. During
        // parsing only document_ has no parent, so surplus closing tags change nothing.
        consume_name();
        skip_white();
        expect(">", "syntax error in closing element");
        if (parent_->up)
            parent_ = parent_->up;
    }

    void parse_start_tag()
    {
        skip_white();
        const string_view name = consume_name();
        if (name.empty())
            fail("syntax error in element");
        kx_xml *element = add_node();
        // Cuts off the prefix, so "svg:rect" becomes "rect"; without a colon, npos + 1 wraps to 0
        // and the whole name stays. At most 39 characters are copied, and the last byte, zeroed by
        // make, ends the name.
        name.substr(name.rfind(':') + 1).copy(element->name, kx::xml_name_size - 1);

        const bool has_attributes = !rest_.empty() && is_white(rest_.front());
        for (skip_white(); !rest_.empty() && is_name_character(rest_.front()); skip_white())
            parse_attribute(*element);
        // An element closed this way never becomes parent_, so what follows it is a sibling.
        if (consume(rest_, "/>"))
            return;
        expect(">", has_attributes ? "syntax error in attributes" : "syntax error after element name");
        consume(rest_, "\n");
        parent_ = element;
    }

    void parse_attribute(kx_xml &element)
    {
        auto *attribute = make<kx_xml_attribute>();
        consume_name().copy(attribute->name, kx::xml_name_size - 1);
        skip_white();
        expect("=", "syntax error after attribute name");
        skip_white();
        const string_view quote = rest_.starts_with('\'') ? "'" : "\"";
        expect(quote, "missing quote character");
        // Only the quote that opened the value ends it, so the other quote, '<' and '>' may occur
        // inside.
        attribute->value = decode(consume_through(quote, "end of data in attribute value"));
        attribute->next = std::exchange(element.atts, attribute);
    }

    template <class T>
    T *make()
    {
        // The empty braces zero the record; the names and links rely on that.
        return new (kx_pool_alloc(ctx_, pool_, sizeof(T))) T{};
    }

    char *new_string(size_t length) { return static_cast<char *>(kx_pool_alloc(ctx_, pool_, length + 1)); }

    kx_xml *add_node()
    {
        kx_xml *node = make<kx_xml>();
        node->up = parent_;
        // Keeping the last child makes appending take constant time. The exchange yields the
        // former last child, or null for a first child, which the parent's down must then point
        // to.
        node->prev = std::exchange(parent_->last, node);
        (node->prev ? node->prev->next : parent_->down) = node;
        return node;
    }

    const char *decode(string_view text)
    {
        char *const decoded = new_string(text.size()); // No character is longer than a reference to it.
        for (char *out = decoded; !text.empty();) {
            out = std::ranges::copy(consume_while(text, [](char c) { return c != '&'; }), out).out;
            if (consume(text, "&"))
                out += kx::encode_utf8(consume_reference(text), out);
        }
        return decoded;
    }

    kx_context *ctx_;
    kx_pool *pool_;
    string_view rest_;
    bool preserve_white_;
    kx_xml document_{};
    // Points into the parser itself, so a Parser must not be copied or moved.
    kx_xml *parent_ = &document_;
};

} // namespace

kx_xml_doc *kx_parse_xml(kx_context *ctx, kx_buffer *buffer, int preserve_white)
{
    string_view text = kx::text_of(buffer);
    kx::Ref<kx_buffer> converted;
    // UTF-16 has to be converted before the text is cut at its first zero byte, because every
    // ASCII character contains a zero byte there. Text without a byte order mark is read as UTF-8.
    if (consume(text, "\xFE\xFF"))
        converted = utf8_from_utf16(ctx, kx::as_bytes(text), kx::load_be<uint16_t>);
    else if (consume(text, "\xFF\xFE"))
        converted = utf8_from_utf16(ctx, kx::as_bytes(text), kx::load_le<uint16_t>);
    else
        consume(text, "\xEF\xBB\xBF");
    if (converted)
        text = kx::text_of(converted.get());

    kx::Ref pool{ctx, kx_new_pool(ctx)};
    kx_xml *root = Parser{ctx, pool.get(), text.substr(0, text.find('\0')), preserve_white != 0}.parse();
    // The record lives in the pool it refers to, so dropping the pool is enough to end the
    // document. The Ref gives the pool up only after this last allocation.
    void *record = kx_pool_alloc(ctx, pool.get(), sizeof(kx_xml_doc));
    return new (record) kx_xml_doc{.pool = pool.release(), .root = root};
}
