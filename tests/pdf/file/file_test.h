// What the tests of whole files have in common.
#pragma once

#include "helpers/files.h"
#include "helpers/pdf_builder.h"

namespace kx::test {

/// `text` with the last occurrence of `from`, which must be there, replaced.
inline std::string replaced(std::string text, std::string_view from, std::string_view to)
{
    return text.replace(text.rfind(from), from.size(), to);
}

/// The file as qpdf rewrites it with these options.
inline std::string rewritten(const std::string &file, const std::string &options)
{
    const TempFolder folder;
    write_file(folder / "in.pdf", file);
    const CommandResult result = folder.run("qpdf --warning-exit-0 --static-id " + options + " in.pdf out.pdf");
    EXPECT_EQ(result.status, 0) << result.output;
    return read_file(folder / "out.pdf");
}

/// An object stream of members with consecutive numbers.
inline int add_object_stream(PdfBuilder &file, int first_num, const std::vector<std::string> &members)
{
    std::string header, bodies;
    for (const std::string &member : members) {
        header += std::to_string(first_num++) + " " + std::to_string(bodies.size()) + " ";
        bodies += member + " ";
    }
    return file.add_stream("/Type/ObjStm/N " + std::to_string(members.size()) + "/First " +
                               std::to_string(header.size()),
                           header + bodies);
}

/// The offset that a file ends with.
inline std::string startxref_of(const std::string &file)
{
    return std::to_string(std::stoi(file.substr(file.rfind("startxref") + 9)));
}

/// Appends a section in the form of a stream, which places the objects `first_num` onwards in these object streams.
inline std::string with_members(const std::string &file, int first_num, const std::vector<int> &streams)
{
    std::string rows;
    for (const int stream : streams)
        rows += {2, static_cast<char>(stream >> 8), static_cast<char>(stream)};
    const std::string own_num = std::to_string(first_num + streams.size());
    return file + own_num + " 0 obj<</Type/XRef/Root 1 0 R/W[1 2 0]/Size " + own_num + "/Index[" +
           std::to_string(first_num) + " " + std::to_string(streams.size()) + "]/Prev " + startxref_of(file) +
           "/Length " + std::to_string(rows.size()) + ">>stream\n" + rows + "\nendstream endobj\nstartxref\n" +
           std::to_string(file.size()) + "\n%%EOF\n";
}

/// Appends an update that gives an object a new body, or frees it when that is empty.
inline std::string with_update(const std::string &file, int num, const std::string &body,
                               const std::string &trailer = "")
{
    const std::string object = body.empty() ? "" : std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    const std::string offset = std::to_string(file.size());
    const std::string row =
        body.empty() ? "0000000000 00001 f" : std::string(10 - offset.size(), '0') + offset + " 00000 n";
    return file + object + "xref\n" + std::to_string(num) + " 1\n" + row + " \ntrailer\n<</Size 999/Root 1 0 R/Prev " +
           startxref_of(file) + trailer + ">>\nstartxref\n" + std::to_string(file.size() + object.size()) + "\n%%EOF\n";
}

class PdfFileTest : public PdfTest {
protected:
    /// Three pages, an outline, a layer that is off, metadata and an Info dictionary.
    static PdfBuilder sample()
    {
        PdfBuilder file;
        const int font = file.add("<</Type/Font/Subtype/Type1/BaseFont/Courier/Note(shared)>>");
        int page = 0;
        for (const char *word : {"one", "two", "three"})
            page = file.add_page("BT (" + std::string{word} + ") Tj ET", "/Resources<</Font<</F " + ref(font) + ">>>>");
        const std::string layer = ref(file.add("<</Type/OCG/Name(Draft)>>"));
        const std::string item = ref(file.add("<</Title(End)/Dest[" + ref(page) + "/Fit]>>"));
        file.catalog_entries = "/OCProperties<</OCGs[" + layer + "]/D<</OFF[" + layer + "]/Order[" + layer + "]>>>>" +
                               "/Outlines<</First " + item + "/Last " + item + ">>";
        file.catalog_entries += "/Metadata " + ref(file.add_stream("/Type/Metadata/Subtype/XML", "<xmp/>"));
        file.trailer_entries = "/Info " + ref(file.add("<</Title(A title that spans several blocks)/Producer(Test)>>"));
        return file;
    }

    static constexpr std::string_view sample_summary =
        "BT (one) Tj ET shared|BT (two) Tj ET shared|BT (three) Tj ET shared|"
        "End #3|Draft 0|<xmp/>|A title that spans several blocks";

    std::string describe_page(pdf_document *doc, int number)
    {
        const auto page = own(pdf_load_page(ctx, doc, number));
        pdf_bound_page(ctx, page.get());
        return data_of(doc, pdf_to_num(ctx, pdf_page_contents(ctx, page.get()))) + " " +
               pdf_to_text_string(ctx, pdf_dict_getp(ctx, pdf_page_resources(ctx, page.get()), "Font/F/Note"));
    }

    /// What can be seen of a file like the sample, whatever its structure and numbering.
    std::string summary_of(pdf_document *doc)
    {
        std::string text;
        for (int i = 0; i < pdf_count_pages(ctx, doc); ++i)
            text += describe_page(doc, i) + "|";
        if (const auto outline = own(pdf_load_outline(ctx, doc)); outline && outline->title && outline->uri)
            text += std::string{outline->title} + " " + outline->uri + "|";
        for (int i = 0; i < pdf_count_layer_config_ui(ctx, doc); ++i) {
            pdf_layer_config_ui layer;
            pdf_layer_config_ui_info(ctx, doc, i, &layer);
            text += layer.text + (" " + std::to_string(layer.selected)) + "|";
        }
        text += data_of(doc, pdf_to_num(ctx, pdf::catalog(ctx, doc, PDF_NAME(Metadata)))) + "|";
        return text + metadata(doc, "info:Title");
    }

    std::string metadata(pdf_document *doc, const char *key)
    {
        char text[100];
        return kx_lookup_metadata(ctx, doc, key, text, sizeof text) < 0 ? "(none)" : text;
    }
};

} // namespace kx::test
