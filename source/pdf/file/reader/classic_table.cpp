// Cross-reference tables in their text form (ISO 32000-1, 7.5.4).
#include "kelvo/strings.h"
#include "pdf/file/reader/xref_reader.h"
#include "pdf/file/syntax/characters.h"
#include "pdf/file/syntax/lexer.h"
#include "support/ascii.h"

#include <charconv>

namespace {

/// Some producers end rows with one byte instead of two, which makes them one shorter.
constexpr int row_size = 20;

using Row = std::array<uint8_t, row_size>;

bool is_blank(int c)
{
    return c <= ' ';
}

/// Whether the last byte read for a row already belongs to the next one.
bool is_short(const Row &row)
{
    return !is_blank(row.back());
}

/// Takes the fields of a line or row from the front.
class Fields {
public:
    explicit Fields(std::string_view text) : text_{text} { skip_white(); }

    std::string_view rest() const { return text_; }

    std::string_view take_word()
    {
        const std::string_view word = text_.substr(0, text_.find(' '));
        text_.remove_prefix(word.size());
        skip_white();
        return word;
    }

    std::optional<int64_t> take_number()
    {
        uint64_t value = UINT64_MAX; // Stays so when there are too many digits.
        const char *end = std::from_chars(text_.data(), text_.data() + text_.size(), value).ptr;
        if (end == text_.data())
            return std::nullopt;
        text_.remove_prefix(end - text_.data());
        skip_white();
        return kx::saturate<int64_t>(value);
    }

private:
    void skip_white()
    {
        while (!text_.empty() && pdf_is_white_byte(static_cast<uint8_t>(text_.front())))
            text_.remove_prefix(1);
    }

    std::string_view text_;
};

struct SubsectionHeader {
    int first;
    int count;
    bool shares_line_with_row;
};

class TableReader {
public:
    TableReader(kx_context *ctx, pdf_document *doc) : ctx_{ctx}, doc_{doc}, file_{doc->file}, buf_{&doc->lexbuf.base} {}

    pdf::Obj read_table();

private:
    int pdf_classic_table_size();
    void pdf_skip_keyword();
    bool at_subsection() const { return kx::is_digit(kx_stream_peek_byte(ctx_, file_)); }
    SubsectionHeader read_header();
    void skip_rows(int count);
    void read_rows(int first, int count);
    pdf_xref_entry parse_row(const Row &row, int num) const;
    pdf::Obj read_trailer();

    kx_context *ctx_;
    pdf_document *doc_;
    kx_stream *file_;
    pdf_lexbuf *buf_;
};

void TableReader::pdf_skip_keyword()
{
    pdf::skip_while(ctx_, file_, is_blank);
    for (const char c : std::string_view{"xref"}) {
        if (!pdf::skip_byte(ctx_, file_, c))
            kx_throw(ctx_, KX_ERROR_GENERIC, "cannot find xref marker");
    }
    pdf::skip_while(ctx_, file_, is_blank);
}

SubsectionHeader TableReader::read_header()
{
    const int64_t line_start = kx_tell(ctx_, file_);
    const char *line = kx_read_line(ctx_, file_, buf_->scratch, buf_->size);
    Fields fields{line};
    const int first = kx_atoi(fields.take_word().data());
    if (fields.rest().empty())
        kx_throw(ctx_, KX_ERROR_GENERIC, "xref subsection length missing");
    const int count = kx_atoi(fields.take_word().data());
    if (count < 0)
        kx_throw(ctx_, KX_ERROR_GENERIC, "xref subsection length must be positive");

    const bool shares_line_with_row = !fields.rest().empty();
    if (shares_line_with_row)
        kx_seek(ctx_, file_, line_start + (fields.rest().data() - line), SEEK_SET);
    return {first, count, shares_line_with_row};
}

void TableReader::skip_rows(int count)
{
    const int64_t start = kx_tell(ctx_, file_);
    if (start < 0)
        kx_throw(ctx_, KX_ERROR_GENERIC, "cannot tell in file");
    Row row{};
    if (count > 0 && kx_read(ctx_, file_, row.data(), row.size()) < row.size() - 1)
        kx_throw(ctx_, KX_ERROR_GENERIC, "malformed xref table");
    const auto end = kx::checked_add<int64_t>(start, int64_t{count} * (row_size - is_short(row)));
    if (!end)
        kx_throw(ctx_, KX_ERROR_GENERIC, "xref has too many entries");
    kx_seek(ctx_, file_, *end, SEEK_SET);
}

pdf::Obj TableReader::read_trailer()
{
    if (pdf_lex(ctx_, file_, buf_) != PDF_TOKEN_TRAILER)
        kx_throw(ctx_, KX_ERROR_GENERIC, "expected trailer marker");
    if (pdf_lex(ctx_, file_, buf_) != PDF_TOKEN_OPEN_DICT)
        kx_throw(ctx_, KX_ERROR_GENERIC, "expected trailer dictionary");
    return {ctx_, pdf_parse_dict(ctx_, doc_, file_, buf_)};
}

/// Looks ahead to the trailer's Size. That also shows that the rows are all there before any is stored.
int TableReader::pdf_classic_table_size()
{
    const int64_t start = kx_tell(ctx_, file_);
    pdf_skip_keyword();
    while (at_subsection())
        skip_rows(read_header().count);
    const int size = pdf_dict_get_int(ctx_, read_trailer().get(), PDF_NAME(Size));
    if (size < 0 || size > PDF_XREF_NUM_LIMIT + 1)
        kx_throw(ctx_, KX_ERROR_GENERIC, "trailer Size entry out of range");
    kx_seek(ctx_, file_, start, SEEK_SET);
    return size;
}

pdf_xref_entry TableReader::parse_row(const Row &row, int num) const
{
    Fields fields{kx::as_text(row)};
    const auto offset = fields.take_number();
    if (!offset)
        kx_throw(ctx_, KX_ERROR_GENERIC, "xref offset missing");
    const auto gen = fields.take_number();
    if (!gen)
        kx_throw(ctx_, KX_ERROR_GENERIC, "xref generation number missing");
    const char type = fields.rest().empty() ? '\0' : fields.rest().front();
    if (type != PDF_XREF_FREE && type != PDF_XREF_INUSE && type != PDF_XREF_OBJSTM)
        kx_throw(ctx_, KX_ERROR_GENERIC, "unexpected xref type: 0x%x (%d %ld R)", uint8_t(type), num, *gen);
    return {.type = type, .gen = static_cast<unsigned short>(*gen), .num = num, .offset = *offset};
}

void TableReader::read_rows(int first, int count)
{
    Row row{};
    size_t carried = 0;
    for (int num = first; num < first + count; ++num) {
        if (kx_read(ctx_, file_, row.data() + carried, row.size() - carried) != row.size() - carried)
            kx_throw(ctx_, KX_ERROR_GENERIC, "unexpected EOF in xref table");
        pdf_xref_entry *entry = pdf_get_populating_xref_entry(ctx_, doc_, num);
        if (entry->type == PDF_XREF_UNSET)
            *entry = parse_row(row, num);
        carried = is_short(row);
        row.front() = row.back();
    }
    if (carried)
        kx_stream_unread_byte(ctx_, file_);
}

pdf::Obj TableReader::read_table()
{
    const int size = pdf_classic_table_size();
    pdf_skip_keyword();
    while (at_subsection()) {
        const auto [first, count, shares_line_with_row] = read_header();
        if (shares_line_with_row)
            kx_warn(ctx_, "broken xref subsection. proceeding anyway.");
        pdf_xref_section_range(ctx_, doc_, first, count);
        if (size < first + count)
            kx_warn(ctx_, "broken xref subsection, proceeding anyway.");
        read_rows(first, count);
    }
    pdf::Obj trailer = read_trailer();
    doc_->saw_classic_table = true;
    return trailer;
}

} // namespace

pdf::Obj pdf_read_classic_table(kx_context *ctx, pdf_document *doc)
{
    return TableReader{ctx, doc}.read_table();
}
