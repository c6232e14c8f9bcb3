// The fixture of the tests of PDF fonts.
#pragma once

#include "helpers/pdf_builder.h"
#include "pdf/content/font/font_desc.h"

namespace kx::test {

class PdfFontTest : public PdfTest {
protected:
    /// Opens `file` with one more object, and loads that as a font.
    Ref<pdf_font_desc> load(const std::string &entries)
    {
        const int num = file.add("<<" + entries + ">>");
        doc = open(file);
        return load(parse(ref(num), doc.get()).get());
    }

    Ref<pdf_font_desc> load(pdf_obj *dict) { return own(pdf_load_font(ctx, doc.get(), nullptr, dict, 0)); }

    std::string glyph_name(const Ref<pdf_font_desc> &desc, int cid)
    {
        char name[32];
        kx_get_glyph_name(ctx, desc->font, pdf_font_cid_to_gid(ctx, desc.get(), cid), name, sizeof name);
        return name;
    }

    int width(const Ref<pdf_font_desc> &desc, int cid) { return pdf_lookup_hmtx(ctx, desc.get(), cid).w; }

    PdfBuilder file;
    Ref<pdf_document> doc;
};

} // namespace kx::test
