// The lexer as the library uses it.
#pragma once

#include "kelvo/pdf/parse.h"
#include "support/scope.h"

#include <string_view>

namespace pdf {

/// The longest name that the lexer reads, in bytes once its escapes are decoded; a longer one is a syntax error.
inline constexpr int longest_name = 126;

/// A local lexer buffer that cleans up after itself.
class LexBuffer : public pdf_lexbuf, kx::Pinned {
public:
    explicit LexBuffer(kx_context *ctx) : ctx_{ctx} { pdf_lexbuf_init(ctx, this, PDF_LEXBUF_SMALL); }
    ~LexBuffer() { pdf_lexbuf_fin(ctx_, this); }

private:
    kx_context *ctx_;
};

/// The last name, word or string.
inline std::string_view token_text(const pdf_lexbuf &buf)
{
    return {buf.scratch, static_cast<size_t>(buf.len)};
}

/// Consumes the next byte when it is this one, and answers whether it was.
inline bool skip_byte(kx_context *ctx, kx_stream *stream, int wanted)
{
    const bool found = kx_stream_peek_byte(ctx, stream) == wanted;
    if (found)
        ++stream->rp;
    return found;
}

/// Consumes bytes for as long as they are wanted. Returns the first other one, which stays unread, or EOF.
int skip_while(kx_context *ctx, kx_stream *stream, auto wanted)
{
    while (kx_stream_available(ctx, stream, 1)) {
        const uint8_t *next = stream->rp;
        const uint8_t *const end = stream->wp;
        while (next != end && wanted(*next))
            ++next;
        stream->rp = next;
        if (next != end)
            return *next;
    }
    return EOF;
}

/// Moves on to the start of the next token.
void skip_white_and_comments(kx_context *ctx, kx_stream *stream);

} // namespace pdf
