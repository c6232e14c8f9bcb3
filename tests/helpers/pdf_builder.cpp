/*
 * Opens, parses and prints PDF objects for tests by passing strings through buffers and streams.
 * The overloads that take a number load the object or stream first and return its text.
 */
#include "helpers/pdf_builder.h"

#include "pdf/file/syntax/lexer.h"
#include "pdf/file/syntax/printer.h"
#include "runtime/buffer.h"

namespace kx::test {

using std::string;

Ref<pdf_document> PdfTest::open(std::string_view bytes)
{
    const auto stream = own(kx_open_buffer(ctx, buffer_of(bytes).get()));
    return own(pdf_open_document_with_stream(ctx, stream.get()));
}

Ref<pdf_obj> PdfTest::parse(std::string_view text, pdf_document *doc)
{
    // The parser reads a numbered object, so the text is wrapped as one: "[1 /A]" becomes "1 0 obj
    // [1 /A]", then "endobj" on a line of its own.
    const auto stream = own(kx_open_buffer(ctx, buffer_of("1 0 obj " + string{text} + "\nendobj").get()));
    pdf::LexBuffer buf{ctx};
    return own(pdf_parse_ind_obj(ctx, doc, stream.get(), &buf, nullptr, nullptr, nullptr, nullptr));
}

string PdfTest::print(pdf_obj *obj)
{
    const auto text = buffer_of("");
    pdf::append_obj(ctx, text.get(), obj, true);
    return string{text_of(text.get())};
}

string PdfTest::print(pdf_document *doc, int num)
{
    return print(own(pdf_load_object(ctx, doc, num)).get());
}

string PdfTest::data_of(pdf_document *doc, int num)
{
    return string{text_of(own(pdf_load_stream_number(ctx, doc, num)).get())};
}

} // namespace kx::test
