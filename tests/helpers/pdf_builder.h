// The fixture of tests that open small PDF files, such as those that PdfBuilder writes:
//
//     PdfBuilder file;
//     file.add_page("0 0 10 10 re f");
//     const auto doc = open(file);
#pragma once

#include "helpers/fixture.h"
#include "helpers/pdf_file.h"
#include "kelvo/pdf.h"
#include "pdf/file/page/annot.h"

namespace kx::test {

class PdfTest : public ContextTest {
protected:
    using ContextTest::ContextTest;

    Ref<pdf_document> open(std::string_view bytes);
    Ref<pdf_document> open(const PdfBuilder &file) { return open(file.build()); }

    /// Any object, such as "[1 /A]" or "3 0 R", bound to `doc`.
    Ref<pdf_obj> parse(std::string_view text, pdf_document *doc = nullptr);

    /// The tight form of an object, and of the object with a number.
    std::string print(pdf_obj *obj);
    std::string print(pdf_document *doc, int num);

    /// The decoded data of the stream with a number.
    std::string data_of(pdf_document *doc, int num);
};

} // namespace kx::test
