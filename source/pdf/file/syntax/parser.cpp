// The object parser (ISO 32000-1, 7.3). It puts up with the mistakes that are common in files.
#include "pdf/file/objects.h"
#include "pdf/file/syntax/lexer.h"

using pdf::Obj;

namespace {

constexpr int first_array_capacity = 4;
constexpr int first_dict_capacity = 8;

struct ObjectId {
    int num;
    int gen;
};

class Parser {
public:
    Parser(kx_context *ctx, pdf_document *doc, kx_stream *stream, pdf_lexbuf *buf)
        : ctx_{ctx}, doc_{doc}, stream_{stream}, buf_{*buf}
    {
    }

    Obj parse_array();
    Obj parse_dict();
    Obj parse_bare_object();
    ObjectId parse_header(int *try_repair);
    Obj parse_body(ObjectId id);
    int64_t parse_ending(ObjectId id);

private:
    pdf_token advance() { return token_ = pdf_lex(ctx_, stream_, &buf_); }
    bool at_image_data() const { return token_ == PDF_TOKEN_KEYWORD && pdf::token_text(buf_) == "ID"; }
    bool at_dict_end() const { return token_ == PDF_TOKEN_CLOSE_DICT || at_image_data(); }

    Obj new_int(int64_t value) const { return {ctx_, pdf_new_int(ctx_, value)}; }
    Obj new_reference(int64_t num, int64_t gen) const
    {
        return {ctx_, pdf_new_indirect(ctx_, doc_, kx::saturate<int>(num), kx::saturate<int>(gen))};
    }

    bool is_too_deep() const { return depth_ == pdf::max_nesting; }
    Obj leave_out_too_deep();
    std::optional<Obj> parse_value();
    Obj parse_dict_value();
    void skip_stray_key();
    std::optional<Obj> finish_reference(int64_t num);

    kx_context *ctx_;
    pdf_document *doc_;
    kx_stream *stream_;
    pdf_lexbuf &buf_;
    pdf_token token_ = PDF_TOKEN_ERROR; // The one read last.
    int depth_ = 0;
    /// Set once a container has been found nested too deeply. Every container around it then ends at once, and the
    /// whole object is null.
    bool left_out_ = false;
    int stray_depth_ = 0; ///< Of the stray keys that are being stepped over.
};

/// Steps over the rest of the outermost container without building anything, so that an object nested too deeply
/// costs one pass over its bytes and one warning, and the parse goes on after it as after any other object.
Obj Parser::leave_out_too_deep()
{
    kx_warn(ctx_, "objects nested too deeply; leaving the object out");
    for (int open = depth_ + 1; open > 0 && advance() != PDF_TOKEN_EOF;) {
        if (token_ == PDF_TOKEN_OPEN_ARRAY || token_ == PDF_TOKEN_OPEN_DICT)
            ++open;
        else if (token_ == PDF_TOKEN_CLOSE_ARRAY || token_ == PDF_TOKEN_CLOSE_DICT)
            --open;
    }
    left_out_ = true;
    return {};
}

/// The value that begins with the current token, when one does. An integer is taken as just that.
std::optional<Obj> Parser::parse_value()
{
    switch (token_) {
    case PDF_TOKEN_OPEN_ARRAY:
        return parse_array();
    case PDF_TOKEN_OPEN_DICT:
        return parse_dict();
    case PDF_TOKEN_NAME:
        return pdf::new_name(ctx_, pdf::token_text(buf_));
    case PDF_TOKEN_STRING:
        return pdf::new_string(ctx_, pdf::token_text(buf_));
    case PDF_TOKEN_INT:
        return new_int(buf_.i);
    case PDF_TOKEN_REAL:
        return Obj{ctx_, pdf_new_real(ctx_, buf_.f)};
    case PDF_TOKEN_TRUE:
        return Obj{ctx_, PDF_OBJ_TRUE};
    case PDF_TOKEN_FALSE:
        return Obj{ctx_, PDF_OBJ_FALSE};
    case PDF_TOKEN_NULL:
        return Obj{};
    default:
        return std::nullopt;
    }
}

/// The reference, when the current token is its generation and the next is R.
std::optional<Obj> Parser::finish_reference(int64_t num)
{
    if (token_ != PDF_TOKEN_INT)
        return std::nullopt;
    const int64_t gen = buf_.i;
    if (advance() != PDF_TOKEN_R)
        return std::nullopt;
    return new_reference(num, gen);
}

Obj Parser::parse_array()
{
    if (is_too_deep())
        return leave_out_too_deep();
    const kx::ScopedValue nested{depth_, depth_ + 1};
    Obj array{ctx_, pdf_new_array(ctx_, doc_, first_array_capacity)};
    const auto push = [&](Obj item) { pdf_array_push_drop(ctx_, array.get(), item.release()); };

    // Two integers are held back, since an R would make a reference of them.
    int64_t held[2] = {};
    size_t held_count = 0;
    for (;;) {
        if (advance() == PDF_TOKEN_INT) {
            if (held_count == 2)
                push(new_int(std::exchange(held[0], held[--held_count])));
            held[held_count++] = buf_.i;
        } else if (token_ == PDF_TOKEN_R) {
            if (std::exchange(held_count, 0) != 2)
                kx_throw(ctx_, KX_ERROR_SYNTAX, "cannot parse indirect reference in array");
            push(new_reference(held[0], held[1]));
        } else if (token_ == PDF_TOKEN_EOF) {
            kx_throw(ctx_, KX_ERROR_SYNTAX, "array not closed before end of file");
        } else {
            for (const int64_t value : std::span{held, std::exchange(held_count, 0)})
                push(new_int(value));
            if (token_ == PDF_TOKEN_CLOSE_ARRAY)
                return array;
            push(parse_value().value_or(Obj{}));
            if (left_out_)
                return {};
        }
    }
}

/// Reads the value after a key, and the token after that.
Obj Parser::parse_dict_value()
{
    if (advance() != PDF_TOKEN_INT) {
        Obj value = parse_value().value_or(Obj{});
        if (!left_out_)
            advance();
        return value;
    }
    const int64_t integer = buf_.i;
    if (advance() == PDF_TOKEN_NAME || at_dict_end())
        return new_int(integer);

    std::optional<Obj> reference = finish_reference(integer);
    if (!reference)
        kx_warn(ctx_, "invalid indirect reference in dict");
    advance();
    return std::move(reference).value_or(Obj{});
}

/// Steps over a token that stands where a key belongs, often the tail of a name written with a space in it.
/// A container there is stepped over whole, so that its closing token does not end the dictionary. The end of
/// the data or a keyword of the file's structure means that the dictionary was never closed.
void Parser::skip_stray_key()
{
    switch (token_) {
    case PDF_TOKEN_EOF:
    case PDF_TOKEN_OBJ:
    case PDF_TOKEN_ENDOBJ:
    case PDF_TOKEN_STREAM:
    case PDF_TOKEN_ENDSTREAM:
    case PDF_TOKEN_XREF:
    case PDF_TOKEN_TRAILER:
    case PDF_TOKEN_STARTXREF:
        kx_throw(ctx_, KX_ERROR_SYNTAX, "invalid key in dict");
    default: {
        // What a stray container holds is thrown away with it, mistakes and all.
        if (stray_depth_ == 0)
            kx_warn(ctx_, "skipping invalid key in dict");
        const kx::ScopedValue stray{stray_depth_, stray_depth_ + 1};
        parse_value();
        if (!left_out_)
            advance();
    }
    }
}

Obj Parser::parse_dict()
{
    if (is_too_deep())
        return leave_out_too_deep();
    const kx::ScopedValue nested{depth_, depth_ + 1};
    pdf::DictBuilder dict{ctx_, doc_, first_dict_capacity};
    for (advance(); !at_dict_end();) {
        if (token_ != PDF_TOKEN_NAME) {
            skip_stray_key();
        } else {
            Obj key = pdf::new_name(ctx_, pdf::token_text(buf_));
            dict.put(std::move(key), parse_dict_value());
        }
        if (left_out_)
            return {};
    }
    return dict.finish();
}

Obj Parser::parse_bare_object()
{
    advance();
    if (std::optional<Obj> value = parse_value())
        return std::move(*value);
    kx_throw(ctx_, KX_ERROR_SYNTAX, "unknown token in object stream");
}

ObjectId Parser::parse_header(int *try_repair)
{
    ObjectId id{};
    const auto expect = [&](pdf_token token, const char *message) {
        if (advance() == token)
            return;
        if (try_repair)
            *try_repair = 1;
        kx_throw(ctx_, KX_ERROR_SYNTAX, message, id.num, id.gen);
    };
    expect(PDF_TOKEN_INT, "expected object number");
    if (buf_.i < 0 || buf_.i > PDF_XREF_NUM_LIMIT)
        kx_throw(ctx_, KX_ERROR_SYNTAX, "object number out of range");
    id.num = static_cast<int>(buf_.i);
    expect(PDF_TOKEN_INT, "expected generation number (%d ? obj)");
    id.gen = kx::saturate<int>(buf_.i);
    expect(PDF_TOKEN_OBJ, "expected 'obj' keyword (%d %d ?)");
    return id;
}

/// Reads the value of an indirect object, and the token after that.
Obj Parser::parse_body(ObjectId id)
{
    if (advance() == PDF_TOKEN_ENDOBJ)
        return {};

    std::optional<Obj> value;
    if (token_ == PDF_TOKEN_INT) {
        const int64_t integer = buf_.i;
        if (advance() == PDF_TOKEN_STREAM || token_ == PDF_TOKEN_ENDOBJ)
            return new_int(integer);
        value = finish_reference(integer);
        if (!value)
            kx_throw(ctx_, KX_ERROR_SYNTAX, "expected 'R' keyword (%d %d R)", id.num, id.gen);
    } else {
        value = parse_value();
        if (!value)
            kx_throw(ctx_, KX_ERROR_SYNTAX, "syntax error in object (%d %d R)", id.num, id.gen);
    }
    advance();
    return std::move(*value);
}

/// The position of the stream data that the current token begins, or 0.
int64_t Parser::parse_ending(ObjectId id)
{
    if (token_ != PDF_TOKEN_STREAM) {
        if (token_ != PDF_TOKEN_ENDOBJ)
            kx_warn(ctx_, "expected 'endobj' or 'stream' keyword (%d %d R)", id.num, id.gen);
        return 0;
    }
    int line_end = ' ';
    while (line_end == ' ')
        line_end = kx_stream_read_byte(ctx_, stream_);
    if (line_end == '\r' && !pdf::skip_byte(ctx_, stream_, '\n'))
        kx_warn(ctx_, "line feed missing after stream begin marker (%d %d R)", id.num, id.gen);
    return kx_tell(ctx_, stream_);
}

} // namespace

pdf_obj *pdf_parse_array(kx_context *ctx, pdf_document *doc, kx_stream *stream, pdf_lexbuf *buf)
{
    return Parser{ctx, doc, stream, buf}.parse_array().release();
}

pdf_obj *pdf_parse_dict(kx_context *ctx, pdf_document *doc, kx_stream *stream, pdf_lexbuf *buf)
{
    return Parser{ctx, doc, stream, buf}.parse_dict().release();
}

pdf_obj *pdf_parse_stm_obj(kx_context *ctx, pdf_document *doc, kx_stream *stream, pdf_lexbuf *buf)
{
    return Parser{ctx, doc, stream, buf}.parse_bare_object().release();
}

pdf_obj *pdf_parse_ind_obj(kx_context *ctx, pdf_document *doc, kx_stream *stream, pdf_lexbuf *buf, int *num, int *gen,
                           int64_t *stream_offset, int *try_repair)
{
    Parser parser{ctx, doc, stream, buf};
    const ObjectId id = parser.parse_header(try_repair);
    Obj value = parser.parse_body(id);
    const int64_t data_offset = parser.parse_ending(id);
    if (num)
        *num = id.num;
    if (gen)
        *gen = id.gen;
    if (stream_offset)
        *stream_offset = data_offset;
    return value.release();
}
