/*
 * Writes the cross-reference section that closes a saved PDF, as a text table with a trailer or as
 * a cross-reference stream. Both forms take rows in ascending order of object number and split
 * them into runs of consecutive numbers, which become the subsections of the table or the pairs of
 * the stream's Index. The stream's dictionary doubles as the trailer, so it takes over the
 * document's keys. Both forms end with startxref and the end-of-file mark.
 */
#include "pdf/edit/save/cross_reference.h"

#include "kelvo/format.h"
#include "pdf/edit/save/frame.h"
#include "pdf/file/syntax/printer.h"
#include "runtime/buffer.h"

#include <bit>

using pdf::XrefRow, pdf::XrefRows;

namespace {

constexpr std::string_view table_keyword = "xref\n";

/// A short formatted text.
class Line {
public:
    explicit Line(const char *format, auto... arguments)
        : length_{kx_snprintf(text_, sizeof text_, format, arguments...)}
    {
    }

    // The view points into this object. Callers use it within the same statement, while the
    // temporary still exists.
    std::string_view text() const { return {text_, length_}; }

private:
    // The longest text is the end of the file: 10 bytes for "startxref" and its newline, up to 20
    // digits, and 7 bytes for the rest, 37 in all.
    char text_[48];
    size_t length_;
};

Line subsection_header(XrefRows run)
{
    return Line{"%d %d\n", run.front().num, static_cast<int>(run.size())};
}

void for_each_run(XrefRows rows, auto visit)
{
    // Rows numbered 0, 1, 2, 5, 6 give two runs, 0 to 2 and 5 to 6. A run has at least one row, so
    // the loop always advances.
    while (!rows.empty()) {
        size_t size = 1;
        while (size < rows.size() && rows[size].num == rows[size - 1].num + 1)
            ++size;
        visit(rows.first(size));
        rows = rows.subspan(size);
    }
}

void pdf_save_xref_rows(kx_context *ctx, pdf_write_state &state, XrefRows run)
{
    state.write(ctx, subsection_header(run).text());
    // A row takes 20 bytes, 10 + 1 + 5 + 1 + 1 + 2, because readers find rows by multiplying. The
    // space before the newline makes up the two-byte line end.
    for (const XrefRow &row : run)
        state.write(ctx, Line{"%010lu %05d %c \n", row.offset, int{row.gen}, row.in_use ? 'n' : 'f'}.text());
}

void write_end_of_file(kx_context *ctx, pdf_write_state &state, int64_t startxref)
{
    state.write(ctx, Line{"startxref\n%lu\n%%%%EOF\n", startxref}.text());
}

/// In bytes. The generation of a free row is cut to fit.
struct FieldWidths {
    int type = 1;
    int offset = 4;
    int gen = 1;
};

FieldWidths widths_for(XrefRows rows)
{
    // Rounds the bits up to whole bytes: 0xFFFFFFFF has 32 bits and needs 4 bytes, 0x100000000 has
    // 33 and needs 5.
    const auto bytes_in = [](uint64_t value) { return kx::divide_up(static_cast<int>(std::bit_width(value)), 8); };
    FieldWidths widths;
    for (const XrefRow &row : rows) {
        // Free rows do not widen the fields, or a single free row of generation 65535 would add a
        // byte to every row.
        if (row.in_use) {
            widths.offset = std::max(widths.offset, bytes_in(row.offset));
            widths.gen = std::max(widths.gen, bytes_in(row.gen));
        }
    }
    return widths;
}

void pdf_save_xref_stream_rows(kx_context *ctx, kx_buffer *data, XrefRows rows, FieldWidths widths)
{
    const auto append_field = [=](uint64_t value, int width) {
        // The highest byte comes first, and width is already one less in the body. In 4 bytes,
        // 0x1234 shifts by 24, 16, 8 and 0 and gives 00 00 12 34.
        while (width-- > 0)
            kx_append_byte(ctx, data, static_cast<uint8_t>(value >> 8 * width));
    };
    for (const XrefRow &row : rows) {
        // The flag doubles as the type of the row: 1 for an object in use, 0 for a free one.
        append_field(row.in_use, widths.type);
        append_field(row.offset, widths.offset);
        append_field(row.gen, widths.gen);
    }
}

void describe_rows(kx_context *ctx, pdf_obj *dict, XrefRows rows, FieldWidths widths)
{
    pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XRef));
    pdf_obj *w = pdf_dict_put_array(ctx, dict, PDF_NAME(W), 3);
    for (const int width : {widths.type, widths.offset, widths.gen})
        pdf_array_push_int(ctx, w, width);
    pdf_obj *index = pdf_dict_put_array(ctx, dict, PDF_NAME(Index), 2);
    // Each run adds its first number and its length, so rows 0, 1, 2, 5, 6 give [0 3 5 2].
    for_each_run(rows, [=](XrefRows run) {
        pdf_array_push_int(ctx, index, run.front().num);
        pdf_array_push_int(ctx, index, std::ssize(run));
    });
}

/// Two strings (ISO 32000-1, 14.4); anything else identifies nothing, and readers stumble on it.
bool is_file_identifier(kx_context *ctx, pdf_obj *id)
{
    return pdf_array_len(ctx, id) == 2 && pdf_is_string(ctx, pdf_array_get(ctx, id, 0)) &&
           pdf_is_string(ctx, pdf_array_get(ctx, id, 1));
}

} // namespace

pdf::Obj pdf::new_trailer(kx_context *ctx, pdf_document *doc, int size)
{
    Obj trailer{ctx, pdf_new_dict(ctx, doc, 0)};
    pdf_dict_put_int(ctx, trailer.get(), PDF_NAME(Size), size);
    return trailer;
}

void pdf::copy_document_keys(kx_context *ctx, pdf_obj *from, pdf_obj *to)
{
    for (pdf_obj *key : {PDF_NAME(Info), PDF_NAME(Root), PDF_NAME(ID), PDF_NAME(Encrypt)}) {
        pdf_obj *value = pdf_dict_get(ctx, from, key);
        if (value && (key != PDF_NAME(ID) || is_file_identifier(ctx, value)))
            pdf_dict_put(ctx, to, key, value);
    }
}

int64_t pdf::offset_of_first_row(XrefRows rows)
{
    // Counted from the start of the table, this is the newline just before the first row: with the
    // header "0 7", 5 + 4 - 1 = 8. The header is worked out from all the rows, so they must form a
    // single run.
    return std::ssize(table_keyword) + std::ssize(subsection_header(rows).text()) - 1;
}

void pdf_save_xref_table(kx_context *ctx, pdf_write_state &state, XrefRows rows, pdf_obj *trailer, int64_t startxref)
{
    state.write(ctx, table_keyword);
    for_each_run(rows, [&](XrefRows run) { pdf_save_xref_rows(ctx, state, run); });

    const kx::Ref text{ctx, kx_new_buffer(ctx, 0)};
    pdf::append_obj(ctx, text.get(), trailer, !state.options.pretty);
    state.write(ctx, "\ntrailer\n");
    state.write(ctx, kx::bytes_of(text.get()));
    state.write(ctx, "\n");
    write_end_of_file(ctx, state, startxref);
}

void pdf_save_xref_stream(kx_context *ctx, pdf_write_state &state, XrefRows rows, pdf_obj *trailer)
{
    // The last row must describe this stream itself, with its offset already set. It supplies the
    // object number, the Size as the highest number plus one, and the startxref.
    const XrefRow own_row = rows.back();
    const FieldWidths widths = widths_for(rows);
    pdf::EncodedStream stream{{ctx, pdf_new_dict(ctx, state.doc, 0)}, {ctx, kx_new_buffer(ctx, 0)}};
    pdf_obj *dict = stream.dict.get();
    pdf::copy_document_keys(ctx, trailer, dict);
    pdf_dict_put_int(ctx, dict, PDF_NAME(Size), own_row.num + 1);
    pdf_dict_put(ctx, dict, PDF_NAME(Prev), pdf_dict_get(ctx, trailer, PDF_NAME(Prev)));
    describe_rows(ctx, dict, rows, widths);
    // The widths must be the ones announced in W, since readers split the data by them alone.
    pdf_save_xref_stream_rows(ctx, stream.data.get(), rows, widths);

    stream = pdf::encode_new_stream(ctx, state, own_row.num, std::move(stream));
    // The object has to begin at the offset in its own row, because startxref sends readers there.
    pdf::Frame{ctx, state, own_row.num, 0, std::move(stream), nullptr}.write(ctx, state);
    write_end_of_file(ctx, state, own_row.offset);
}
