// The lexer as the library uses it.
#pragma once

#include "kelvo/pdf/parse.h"
#include "support/scope.h"

#include <string_view>

namespace pdf {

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

/// Moves on to the start of the next token.
void skip_white_and_comments(kx_context *ctx, kx_stream *stream);

} // namespace pdf
