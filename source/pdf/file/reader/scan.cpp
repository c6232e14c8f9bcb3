/*
 * Walks the file token by token and gathers the definitions, roots and trailer values that a
 * repair needs. Scanner remembers the last two integers until the keyword obj makes them a header,
 * then pdf_repair_obj skims the body and hands back the token it stopped at, from which the walk
 * goes on. A stream's data is passed by its Length if that leads to "endstream", and by a search
 * if not. All steps share the position of doc->file and the buffer doc->lexbuf, so each must leave
 * the file just after the last token it read. References are not followed, as there may be no
 * usable entries to follow them with.
 */
#include "pdf/file/reader/scan.h"

#include "pdf/file/syntax/characters.h"
#include "pdf/file/syntax/lexer.h"
#include "runtime/error.h"

using pdf::Obj, pdf::ScannedBody;

namespace {

void read_next_token(kx_context *ctx, pdf_document *doc, ScannedBody &body)
{
    // Noted before the token is read, which moves the file on. If the token is the number of the
    // next object, this becomes that object's offset.
    body.next_position = pdf::next_token_position(ctx, doc);
    body.next_token = pdf_lex(ctx, doc->file, &doc->lexbuf.base);
}

// An integer ends the body because it may begin the next header when "endobj" is missing. In "12 0
// obj 42 endobj" the skimming stops at 42 too, which does no harm: the scanner takes 42 for a
// possible header and forgets it at "endobj". EOF and errors are included so that the loop in
// pdf_repair_obj ends.
bool ends_body(pdf_token token)
{
    return token == PDF_TOKEN_STREAM || token == PDF_TOKEN_ENDOBJ || token == PDF_TOKEN_INT || token == PDF_TOKEN_EOF ||
           token == PDF_TOKEN_ERROR;
}

/// Whether Length leads to the keyword, which is then passed.
bool skip_data_by_length(kx_context *ctx, pdf_document *doc, const ScannedBody &body)
{
    // Only a direct integer is used; a reference counts as 0. With data at 1000 and a Length of
    // 200, the keyword is expected at 1200. A Length that is zero, negative, overflowing or past
    // the known end of the file is rejected without a seek.
    const auto *length = pdf::as<pdf_obj_int>(pdf_dict_get(ctx, body.dict.get(), PDF_NAME(Length)));
    const auto end = kx::checked_add<int64_t>(body.stream_offset, length ? length->value : 0);
    if (!end || *end <= body.stream_offset || (doc->stream_length > 0 && *end > doc->stream_length))
        return false;

    // Unless this becomes true, the file is left at an arbitrary place, and the caller has to seek
    // back.
    bool found = false;
    if (kx::contain_damage(ctx, [&] {
            kx_seek(ctx, doc->file, *end, SEEK_SET);
            found = pdf_lex_no_string(ctx, doc->file, &doc->lexbuf.base) == PDF_TOKEN_ENDSTREAM;
        }))
        kx_warn(ctx, "cannot find endstream token, falling back to scanning");
    return found;
}

/// Passes the next "endstream" and returns its position, or else that of the end of the data.
int64_t search_for_endstream(kx_context *ctx, kx_stream *file)
{
    constexpr std::string_view keyword = "endstream";
    constexpr size_t block_size = 4096;
    while (const size_t available = kx_stream_available(ctx, file, block_size)) {
        const size_t found = kx::as_text({file->rp, available}).find(keyword);
        if (found != keyword.npos) {
            file->rp += found + keyword.size();
            return kx_tell(ctx, file) - std::ssize(keyword);
        }

        // The keyword may still begin in the last few bytes and go on in the next window.
        const size_t tail_size = std::min(available, keyword.size() - 1);
        std::string_view begun = kx::as_text({file->wp - tail_size, tail_size});
        while (!keyword.starts_with(begun))
            begun.remove_prefix(1);
        size_t matched = begun.size();
        for (file->rp = file->wp; matched > 0;) {
            if (pdf::skip_byte(ctx, file, keyword[matched]))
                ++matched;
            else
                matched = matched > 1 && keyword[matched - 1] == keyword[0] ? 1 : 0;
            if (matched == keyword.size())
                return kx_tell(ctx, file) - std::ssize(keyword);
        }
    }
    return kx_tell(ctx, file);
}

void skip_stream_data(kx_context *ctx, pdf_document *doc, ScannedBody &body)
{
    // One byte after the keyword "stream" is passed whatever it is, and a line feed as well if
    // that byte was a carriage return. The data starts right behind.
    if (kx_stream_read_byte(ctx, doc->file) == '\r')
        pdf::skip_byte(ctx, doc->file, '\n');
    body.stream_offset = kx_tell(ctx, doc->file);
    if (body.stream_offset < 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot seek in file");
    if (!skip_data_by_length(ctx, doc, body)) {
        // The attempt by Length has moved the file. Only this path sets stream_length; its -1
        // otherwise tells correct_length to leave the dictionary alone.
        kx_seek(ctx, doc->file, body.stream_offset, SEEK_SET);
        body.stream_length = search_for_endstream(ctx, doc->file) - body.stream_offset;
    }
}

// Keeps the current token and its position between steps. An instance serves for one scan, since
// scan() moves the results out.
class Scanner {
public:
    Scanner(kx_context *ctx, pdf_document *doc)
        : ctx_{ctx}, doc_{doc}, file_{doc->file}, found_{kx::Vector<pdf::Definition>{ctx}, kx::Vector<Obj>{ctx}}
    {
    }

    pdf::FileScan scan()
    {
        skip_header();
        for (advance(); token_ != PDF_TOKEN_EOF;) {
            if (token_ == PDF_TOKEN_OBJ) {
                read_object();
                // The token after the object is already in token_. Advancing would lose it, and
                // with it the next object's number when "endobj" is missing.
                continue;
            }
            // In "5 12 0 obj" the last two integers remain, giving object 12 at the position of
            // "12". Any other token between them and the keyword, a negative integer included,
            // clears the pair.
            if (token_ == PDF_TOKEN_INT && doc_->lexbuf.base.i >= 0)
                header_.add_integer(doc_->lexbuf.base.i, position_);
            else if (token_ == PDF_TOKEN_OPEN_DICT)
                read_trailer();
            else
                header_.reset();
            advance();
        }
        // Waits for the end of the file, since a trailer that names Encrypt may follow all the
        // objects.
        adopt_security_handler();
        return std::move(found_);
    }

private:
    /// The header counts as a comment, which in some files would take the first object with it.
    void skip_header()
    {
        uint8_t start[1024];
        kx_seek(ctx_, file_, 0, SEEK_SET);
        const size_t header = kx::as_text({start, kx_read(ctx_, file_, start, sizeof start)}).find("%PDF");
        // Skips only the eight characters of the header and not its line, so that in "%PDF-1.4 1 0
        // obj" the object is found. Without a header in the first 1024 bytes, the scan starts at
        // 0.
        kx_seek(ctx_, file_, header == std::string_view::npos ? 0 : header + std::strlen("%PDF-1.7"), SEEK_SET);
        pdf::skip_while(ctx_, file_, [](int c) { return c == ' ' || c == '%'; });
    }

    void advance()
    {
        while (kx::contain_damage(ctx_, [&] {
            position_ = pdf::next_token_position(ctx_, doc_);
            token_ = pdf_lex_no_string(ctx_, file_, &doc_->lexbuf.base);
        })) {
            kx_warn(ctx_, "skipping ahead to next token");
            // Skipping the rest of the unreadable run gives the next attempt a new place to start.
            // At the end of the data the token is set by hand, so that the loop in scan() ends.
            if (pdf::skip_while(ctx_, file_, [](int c) { return !pdf_is_white_byte(c); }) == EOF) {
                token_ = PDF_TOKEN_EOF;
                return;
            }
        }
    }

    void read_object()
    {
        ScannedBody body;
        const auto error = kx::contain_damage(ctx_, [&] { body = pdf_repair_obj(ctx_, doc_); });
        const pdf::Definition definition = header_.define(body);
        if (error) {
            // Once a root is known, the objects before the damage may still make a document, so
            // they are kept and the scan ends without this one. Before that, the error goes to the
            // caller.
            if (found_.roots.empty())
                error.rethrow();
            kx_warn(ctx_, "cannot parse object (%d %d R) - ignoring rest of file", definition.num, definition.gen);
            token_ = PDF_TOKEN_EOF;
            return;
        }

        // A cross-reference stream has the trailer's entries in its own dictionary.
        if (pdf_dict_get(ctx_, body.dict.get(), PDF_NAME(Type)) == PDF_NAME(XRef))
            note_xref_stream(body.dict.get());
        note_security_handler(definition, body.dict.get());
        if (definition.num < 1 || definition.num > PDF_XREF_NUM_LIMIT)
            kx_warn(ctx_, "ignoring object with invalid object number (%d %d R)", definition.num, definition.gen);
        else
            found_.definitions.push(definition);
        token_ = body.next_token;
        position_ = body.next_position;
    }

    // A later value replaces an earlier one, and a dictionary without the key leaves the held
    // value as it was.
    void take(Obj &held, pdf_obj *dict, pdf_obj *key)
    {
        if (pdf_obj *value = pdf_dict_get(ctx_, dict, key))
            held = kx::share(ctx_, value);
    }

    void pdf_repair_remember_root(pdf_obj *dict)
    {
        // All candidates are kept, because whether one leads to a dictionary shows only when its
        // object can be loaded. choose_root decides then.
        if (pdf_obj *root = pdf_dict_get(ctx_, dict, PDF_NAME(Root)))
            found_.roots.push(kx::share(ctx_, root));
    }

    void note_xref_stream(pdf_obj *dict)
    {
        take(found_.encrypt, dict, PDF_NAME(Encrypt));
        take(found_.id, dict, PDF_NAME(ID));
        pdf_repair_remember_root(dict);
    }

    /// The dictionary of the standard security handler, which an encrypted file keeps as an object of its own.
    void note_security_handler(const pdf::Definition &definition, pdf_obj *dict)
    {
        if (pdf_dict_get(ctx_, dict, PDF_NAME(Filter)) != PDF_NAME(Standard) ||
            !pdf_dict_get(ctx_, dict, PDF_NAME(O)) || !pdf_dict_get(ctx_, dict, PDF_NAME(U)))
            return;
        handler_ = {ctx_, pdf_new_indirect(ctx_, doc_, definition.num, definition.gen)};
        pdf_obj *revision = pdf_dict_get(ctx_, dict, PDF_NAME(R));
        // References are not resolved during the scan, so a revision given as one counts as 0 and
        // the ID is required.
        handler_revision_ = pdf_is_indirect(ctx_, revision) ? 0 : pdf_to_int(ctx_, revision);
    }

    /// When no trailer names Encrypt, a handler found among the objects stands in for it. Below revision 5 its key
    /// depends on the file's ID, which only a trailer gives.
    void adopt_security_handler()
    {
        if (found_.encrypt || !handler_)
            return;
        if (found_.id || handler_revision_ >= 5)
            found_.encrypt = std::move(handler_);
        else
            kx_warn(ctx_, "file seems to be encrypted, but its ID is lost");
    }

    /// A dictionary outside any object is taken for a trailer.
    void read_trailer()
    {
        Obj dict;
        if (kx::contain_damage(ctx_, [&] { dict = {ctx_, pdf_parse_dict(ctx_, doc_, file_, &doc_->lexbuf.base)}; }))
            return;

        // The key depends on the ID, so the one that came with Encrypt stays.
        if (!found_.id || !found_.encrypt || pdf_dict_get(ctx_, dict.get(), PDF_NAME(Encrypt)))
            take(found_.id, dict.get(), PDF_NAME(ID));
        take(found_.encrypt, dict.get(), PDF_NAME(Encrypt));
        take(found_.info, dict.get(), PDF_NAME(Info));
        pdf_repair_remember_root(dict.get());
    }

    kx_context *ctx_;
    pdf_document *doc_;
    kx_stream *file_;
    pdf::FileScan found_;
    pdf::HeaderCandidate header_;
    Obj handler_;
    int handler_revision_ = 0;
    pdf_token token_ = PDF_TOKEN_EOF;
    int64_t position_ = 0; // Of that token.
};

} // namespace

int64_t pdf::next_token_position(kx_context *ctx, pdf_document *doc)
{
    skip_white_and_comments(ctx, doc->file);
    const int64_t position = kx_tell(ctx, doc->file);
    if (position < 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot tell in file");
    return position;
}

ScannedBody pdf_repair_obj(kx_context *ctx, pdf_document *doc)
{
    ScannedBody body;
    read_next_token(ctx, doc, body);
    if (body.next_token == PDF_TOKEN_OPEN_DICT) {
        const auto error = kx::contain_damage(ctx, [&] {
            body.dict = {ctx, pdf_parse_dict(ctx, doc, doc->file, &doc->lexbuf.base)};
        });
        // A damaged dictionary just leaves `dict` null, and skimming goes on. If the file itself
        // cannot be read, further tokens would fail as well.
        if (error && doc->file->error)
            error.rethrow();
    }
    // After a dictionary, next_token is still the token that opened it, so at least one more is
    // read.
    while (!ends_body(body.next_token))
        read_next_token(ctx, doc, body);
    if (body.next_token != PDF_TOKEN_STREAM)
        return body;

    skip_stream_data(ctx, doc, body);
    read_next_token(ctx, doc, body);
    // Whatever came instead stays in the body as next_token, so an object that follows directly is
    // not lost.
    if (body.next_token != PDF_TOKEN_ENDOBJ)
        kx_warn(ctx, "object missing 'endobj' token");
    return body;
}

pdf::FileScan pdf::scan_file(kx_context *ctx, pdf_document *doc)
{
    return Scanner{ctx, doc}.scan();
}
