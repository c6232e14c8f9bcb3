// Cross-reference streams (ISO 32000-1, 7.5.8).
#include "kelvo/pdf/stream.h"
#include "pdf/file/reader/xref_reader.h"

namespace {

// Eight bytes just fill the uint64_t in which parse_row builds a value, and three such fields set
// the size of the row buffer.
constexpr int widest_field = 8;

/// The sizes of a row's fields, in bytes.
struct Widths {
    int type, offset, gen;

    size_t total() const { return type + offset + gen; }
};

Widths read_widths(kx_context *ctx, pdf_obj *w)
{
    const auto width_of = [=](int index, const char *field) {
        const int width = pdf_array_get_int(ctx, w, index);
        if (width < 0)
            kx_warn(ctx, "xref stream objects have corrupt %s", field);
        if (width > widest_field)
            kx_throw(ctx, KX_ERROR_GENERIC, "xref stream %s field is too wide (%d)", field, width);
        // A negative width is warned about and then treated as an absent field.
        return std::max(width, 0);
    };
    const Widths widths{width_of(0, "type"), width_of(1, "offset"), width_of(2, "generation")};
    // Reading rows of no bytes would succeed without using any data, for as many rows as the
    // dictionary claims.
    if (widths.total() == 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "xref stream rows are empty");
    return widths;
}

// With widths 1, 2 and 1, the row 01 03 E8 00 gives type 1, offset 1000 and generation 0. The
// fields must be taken in this order, because each call moves `row` on. Values are stored high
// byte first.
pdf_xref_entry parse_row(const uint8_t *row, Widths widths, int num)
{
    const auto take_field = [&row](int width) {
        uint64_t value = 0;
        while (width-- > 0)
            value = value << 8 | *row++;
        return value;
    };
    constexpr char types[] = {PDF_XREF_FREE, PDF_XREF_INUSE, PDF_XREF_OBJSTM};
    // A row without a type field describes an object in use; the other two fields are 0 when
    // absent.
    const uint64_t type = widths.type == 0 ? 1 : take_field(widths.type);
    const auto offset = static_cast<int64_t>(take_field(widths.offset));
    const auto gen = static_cast<unsigned short>(take_field(widths.gen));
    if (type >= std::size(types))
        return {};
    return {.type = types[type], .gen = gen, .num = num, .offset = offset};
}

void pdf_read_xref_stream_rows(kx_context *ctx, pdf_document *doc, kx_stream *rows, Widths widths, int first, int count)
{
    pdf_xref_section_range(ctx, doc, first, count);
    for (int num = first; num < first + count; ++num) {
        uint8_t row[3 * widest_field];
        // The row is read even if its number is described already, since skipping the read would
        // shift all the rows after it.
        if (kx_read(ctx, rows, row, widths.total()) != widths.total())
            kx_throw(ctx, KX_ERROR_GENERIC, "truncated xref stream");
        pdf_xref_entry *entry = pdf_get_populating_xref_entry(ctx, doc, num);
        if (entry->type == PDF_XREF_UNSET)
            *entry = parse_row(row, widths, num);
    }
    doc->saw_xref_stream = true;
}

void read_all_rows(kx_context *ctx, pdf_document *doc, pdf_obj *dict, const pdf_xref_entry &self)
{
    pdf_obj *size = pdf_dict_get(ctx, dict, PDF_NAME(Size));
    if (!size)
        kx_throw(ctx, KX_ERROR_GENERIC, "xref stream missing Size entry (%d 0 R)", self.num);
    pdf_obj *w = pdf_dict_get(ctx, dict, PDF_NAME(W));
    if (!w)
        kx_throw(ctx, KX_ERROR_GENERIC, "xref stream missing W entry (%d  R)", self.num);
    const Widths widths = read_widths(ctx, w);

    const kx::Ref rows{ctx, pdf_open_stream_with_offset(ctx, doc, self.num, dict, self.stream_offset)};
    pdf_obj *index = pdf_dict_get(ctx, dict, PDF_NAME(Index));
    // Without Index, the rows describe the numbers from 0 up to Size. With it, one stream of rows
    // serves all the pairs in turn: for [0 3 10 2], the first three rows are objects 0 to 2 and
    // the next two are 10 and 11.
    if (!index)
        pdf_read_xref_stream_rows(ctx, doc, rows.get(), widths, 0, pdf_to_int(ctx, size));
    for (int i = 0; i < pdf_array_len(ctx, index); i += 2) {
        const int first = pdf_array_get_int(ctx, index, i);
        pdf_read_xref_stream_rows(ctx, doc, rows.get(), widths, first, pdf_array_get_int(ctx, index, i + 1));
    }
}

} // namespace

pdf::Obj pdf_read_xref_stream(kx_context *ctx, pdf_document *doc)
{
    // The offset is taken before parsing, which moves the file past the object's header.
    pdf_xref_entry self{.type = PDF_XREF_INUSE, .offset = kx_tell(ctx, doc->file)};
    int gen = 0;
    pdf::Obj dict{
        ctx, pdf_parse_ind_obj(ctx, doc, doc->file, &doc->lexbuf.base, &self.num, &gen, &self.stream_offset, nullptr)};
    self.gen = static_cast<unsigned short>(gen);
    read_all_rows(ctx, doc, dict.get(), self);

    // Entered after the rows, so that whatever a row says about the stream's own number gives way
    // to the place where it was really read.
    pdf_xref_entry *entry = pdf_get_populating_xref_entry(ctx, doc, self.num);
    pdf_add_orphan(ctx, doc, std::exchange(entry->obj, nullptr));
    *entry = self;
    // The entry and the caller each hold a reference to the dictionary.
    entry->obj = pdf_keep_obj(ctx, dict.get());
    return dict;
}
