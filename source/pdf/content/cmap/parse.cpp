// The text of CMaps (Adobe Technical Note 5014). It is PostScript, of which only the parts that map codes are read.
#include "kelvo/strings.h"
#include "pdf/content/cmap/cmap.h"
#include "pdf/file/syntax/lexer.h"
#include "pdf/refs.h"
#include "support/bytes.h"

#include <array>

namespace {

// Reads the text of a CMap token by token into a new pdf_cmap and sorts the result. The main loop
// acts on names and keywords and passes over other tokens, such as the count before a "begin"
// operator. Each "begin" keyword hands control to a method that consumes the entries up to the
// matching "end". They all share one token buffer, so a value has to be taken out before the next
// token is read. A malformed entry throws, which abandons the whole CMap.
constexpr uint32_t max_bf_range_code = 0xFFFF;

/// Only the last four bytes count.
uint32_t pdf_cmap_code_from_string(std::string_view string)
{
    // The first byte ends up highest: the bytes 81 40 give 0x8140. A fifth byte shifts the first
    // one out.
    uint32_t code = 0;
    for (const uint8_t byte : kx::as_bytes(string))
        code = code << 8 | byte;
    return code;
}

class Parser {
public:
    Parser(kx_context *ctx, kx_stream *stream, pdf_cmap *cmap) : ctx_{ctx}, stream_{stream}, cmap_{cmap}, buffer_{ctx}
    {
    }

    void parse()
    {
        // Text without "endcmap" is accepted up to its end, and whatever follows "endcmap" is not
        // read.
        while (next() != PDF_TOKEN_EOF && !is_keyword("endcmap")) {
            if (token_ == PDF_TOKEN_NAME)
                parse_name();
            else if (token_ == PDF_TOKEN_KEYWORD)
                parse_keyword();
        }
    }

private:
    void parse_name()
    {
        if (text() == "CMapName") {
            if (next() == PDF_TOKEN_NAME)
                kx_strlcpy(cmap_->cmap_name, buffer_.scratch, sizeof cmap_->cmap_name);
            else
                kx_warn(ctx_, "expected name after CMapName in cmap");
        } else if (text() == "WMode") {
            if (next() == PDF_TOKEN_INT)
                cmap_->wmode = kx::saturate<int>(buffer_.i);
            else
                kx_warn(ctx_, "expected integer after WMode in cmap");
        } else {
            // PostScript puts the operand first, as in "/Name usecmap", so the name has to be
            // remembered until the keyword arrives.
            kx_strlcpy(last_name_, buffer_.scratch, sizeof last_name_);
        }
    }

    void parse_keyword()
    {
        if (text() == "usecmap")
            kx_strlcpy(cmap_->usecmap_name, last_name_, sizeof cmap_->usecmap_name);
        else if (text() == "begincodespacerange")
            pdf_parse_codespace_range();
        else if (text() == "begincidchar")
            pdf_parse_cid_char();
        else if (text() == "begincidrange")
            pdf_parse_cid_range();
        else if (text() == "beginbfchar")
            pdf_parse_bf_char();
        else if (text() == "beginbfrange")
            pdf_parse_bf_range();
        else if (text() == "beginnotdefchar")
            parse_notdef_char();
        else if (text() == "beginnotdefrange")
            parse_notdef_range();
    }

    void parse_notdef_char()
    {
        while (next_entry("endnotdefchar")) {
            const uint32_t source = code();
            // `source` is a variable of its own because next_cid overwrites the string that code()
            // reads, and the order in which arguments are evaluated is not fixed.
            pdf::map_notdef_range(ctx_, cmap_, source, source, next_cid());
        }
    }

    void parse_notdef_range()
    {
        while (next_entry("endnotdefrange")) {
            const uint32_t low = code();
            const uint32_t high = next_code();
            pdf::map_notdef_range(ctx_, cmap_, low, high, next_cid());
        }
    }

    void pdf_parse_codespace_range()
    {
        while (next_entry("endcodespacerange")) {
            const uint32_t low = code();
            expect(PDF_TOKEN_STRING, "string or endcodespacerange");
            // Code and length both come from the second string, so their order does not matter
            // here. The strings 8140 and 9FFC give a code space of two-byte codes from 0x8140 to
            // 0x9FFC.
            pdf_add_codespace(ctx_, cmap_, low, code(), buffer_.len);
        }
    }

    void pdf_parse_cid_char()
    {
        while (next_entry("endcidchar")) {
            const uint32_t source = code();
            pdf_map_range_to_range(ctx_, cmap_, source, source, next_cid());
        }
    }

    void pdf_parse_cid_range()
    {
        while (next_entry("endcidrange")) {
            const uint32_t low = code();
            const uint32_t high = next_code();
            pdf_map_range_to_range(ctx_, cmap_, low, high, next_cid());
        }
    }

    void pdf_parse_bf_char()
    {
        while (next_entry("endbfchar")) {
            const uint32_t source = code();
            expect(PDF_TOKEN_STRING, "string");
            map_to_units(source, source);
        }
    }

    void pdf_parse_bf_range()
    {
        while (next_entry("endbfrange")) {
            const uint32_t low = code();
            const uint32_t high = next_code();
            // Leaving the method gives up the rest of the block, not just this entry: the main
            // loop then passes over the remaining strings. Entries already mapped stay.
            if (high < low || high > max_bf_range_code) {
                kx_warn(ctx_, "bf_range limits out of range in cmap %s", cmap_->cmap_name);
                return;
            }

            // One string serves the whole range, with its last unit counting up: 0041 to 0043 with
            // 0061 maps 0x41 to 0x61, 0x42 to 0x62 and 0x43 to 0x63. An array instead has a string
            // for each code.
            if (next() == PDF_TOKEN_STRING)
                map_to_units(low, high);
            else if (token_ == PDF_TOKEN_OPEN_ARRAY)
                pdf_parse_bf_range_array(low);
            else
                fail("string or array or endbfrange");
        }
    }

    void pdf_parse_bf_range_array(uint32_t first)
    {
        // The closing bracket ends the loop. The end of the file is no string either, so an array
        // that is never closed throws instead of looping on.
        for (uint32_t source = first; next() != PDF_TOKEN_CLOSE_ARRAY; ++source) {
            if (token_ != PDF_TOKEN_STRING)
                fail("string or ]");
            map_to_units(source, source);
        }
    }

    /// Maps codes to the UTF-16 units of the string just read.
    void map_to_units(uint32_t low, uint32_t high)
    {
        std::array<int, PDF_CMAP_MAX_VALUES + 1> units; // One more than fit is enough to be refused.
        const kx::Bytes bytes = kx::as_bytes(text());
        // An odd last byte is dropped. A surrogate pair counts as two units and is passed on as
        // two values.
        const size_t count = std::min(bytes.size() / 2, units.size());
        for (size_t i = 0; i < count; ++i)
            units[i] = kx::load_be<uint16_t>(&bytes[2 * i]);
        pdf::map_range_to_many(ctx_, cmap_, low, high, std::span{units}.first(count));
    }

    /// Reads the string that starts an entry, or answers false at the end of the block.
    bool next_entry(const char *closing_keyword)
    {
        // On true the string is the current token, so callers take it with code(); next_code()
        // would skip to the one after. Anything but a string or the closing keyword throws, the
        // end of the file included.
        if (next() != PDF_TOKEN_STRING && !is_keyword(closing_keyword))
            kx_throw(ctx_, KX_ERROR_GENERIC, "expected string or %s", closing_keyword);
        return token_ == PDF_TOKEN_STRING;
    }

    uint32_t next_code()
    {
        expect(PDF_TOKEN_STRING, "string");
        return code();
    }

    int next_cid()
    {
        expect(PDF_TOKEN_INT, "integer");
        // A number beyond the range of int becomes the nearest limit rather than wrapping.
        return kx::saturate<int>(buffer_.i);
    }

    /// The string just read.
    uint32_t code() const { return pdf_cmap_code_from_string(text()); }

    void expect(pdf_token token, const char *description)
    {
        if (next() != token)
            fail(description);
    }

    [[noreturn]] void fail(const char *expected) const { kx_throw(ctx_, KX_ERROR_GENERIC, "expected %s", expected); }

    pdf_token next() { return token_ = pdf_lex(ctx_, stream_, &buffer_); }
    std::string_view text() const { return pdf::token_text(buffer_); }
    bool is_keyword(std::string_view keyword) const { return token_ == PDF_TOKEN_KEYWORD && text() == keyword; }

    kx_context *ctx_;
    kx_stream *stream_;
    pdf_cmap *cmap_;
    pdf::LexBuffer buffer_;
    pdf_token token_ = PDF_TOKEN_EOF;
    // As large as usecmap_name, so a name that fits here is not cut again when copied there. The
    // initial value is what "usecmap" takes if no name came before it.
    char last_name_[sizeof(pdf_cmap::usecmap_name)] = ".notdef";
};

} // namespace

pdf_cmap *pdf_load_cmap(kx_context *ctx, kx_stream *stream)
{
    kx::Ref cmap{ctx, pdf_new_cmap(ctx)};
    Parser{ctx, stream, cmap.get()}.parse();
    // Has to follow the whole parse, since the ranges gathered until then are pending and may
    // overlap. If the parse throws, the Ref drops the half-filled CMap.
    pdf_sort_cmap(ctx, cmap.get());
    return cmap.release();
}
