#include "helpers/pdf_builder.h"

#include "pdf/file/syntax/lexer.h"
#include "pdf/file/syntax/printer.h"
#include "runtime/buffer.h"

namespace kx::test {

using std::string, std::to_string;

string ref(int num)
{
    return to_string(num) + " 0 R";
}

int PdfBuilder::next_number() const
{
    return std::max(bodies_.empty() ? 0 : bodies_.rbegin()->first, page_tree) + 1;
}

int PdfBuilder::set(int num, std::string_view body)
{
    bodies_[num] = body;
    return num;
}

int PdfBuilder::set_stream(int num, std::string_view entries, std::string_view data)
{
    return set(num, "<</Length " + to_string(data.size()) + " " + string{entries} + ">>\nstream\n" + string{data} +
                        "\nendstream");
}

int PdfBuilder::add(std::string_view body)
{
    return set(next_number(), body);
}

int PdfBuilder::add_stream(std::string_view entries, std::string_view data)
{
    return set_stream(next_number(), entries, data);
}

int PdfBuilder::add_page(std::string_view content, std::string_view entries)
{
    pages_.push_back(
        add("<</Type/Page/Parent " + ref(page_tree) + "/Contents " + ref(next_number() + 1) + string{entries} + ">>"));
    add_stream("", content);
    return pages_.back();
}

std::map<int, string> PdfBuilder::objects() const
{
    string kids;
    for (const int page : pages_)
        kids += ref(page) + " ";
    auto all = bodies_;
    all.emplace(catalog, "<</Type/Catalog/Pages " + ref(page_tree) + catalog_entries + ">>");
    all.emplace(page_tree,
                "<</Type/Pages/MediaBox " + media_box + "/Count " + to_string(pages_.size()) + "/Kids[" + kids + "]>>");
    return all;
}

string PdfBuilder::build() const
{
    const auto bodies = objects();
    const int size = bodies.rbegin()->first + 1;
    string file = header + "\n";
    string table = "xref\n0 " + to_string(size) + "\n";
    for (int num = 0; num < size; ++num) {
        if (const auto body = bodies.find(num); body != bodies.end()) {
            const string offset = to_string(file.size());
            table += string(10 - offset.size(), '0') + offset + " 00000 n \n";
            file += to_string(num) + " 0 obj\n" + body->second + "\nendobj\n";
        } else {
            table += num == 0 ? "0000000000 65535 f \n" : "0000000000 00000 f \n";
        }
    }
    return file + table + "trailer\n<</Size " + to_string(size) + "/Root " + ref(catalog) + trailer_entries +
           ">>\nstartxref\n" + to_string(file.size()) + "\n%%EOF\n";
}

Ref<pdf_document> PdfTest::open(std::string_view bytes)
{
    const auto stream = own(kx_open_buffer(ctx, buffer_of(bytes).get()));
    return own(pdf_open_document_with_stream(ctx, stream.get()));
}

Ref<pdf_obj> PdfTest::parse(std::string_view text, pdf_document *doc)
{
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
