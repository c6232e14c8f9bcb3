// From a file to a usable document.
#include "kelvo/strings.h"
#include "pdf/file/layers/layers.h"
#include "pdf/file/reader/linearization.h"
#include "pdf/file/reader/xref_reader.h"
#include "runtime/error.h"

namespace {

/// "1.4" as 14.
int parse_version(const char *text)
{
    return kx::saturate<int>((kx_atof(text) + 0.05f) * 10);
}

void pdf_read_version_marker(kx_context *ctx, pdf_document *doc)
{
    constexpr std::string_view prefix = "%PDF-";
    char line[20];
    kx_seek(ctx, doc->file, 0, SEEK_SET);
    if (!kx_read_line(ctx, doc->file, line, sizeof line) || !std::string_view{line}.starts_with(prefix))
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot recognize version marker");
    doc->version = parse_version(line + prefix.size());
    if ((doc->version < 10 || doc->version > 17) && doc->version != 20)
        kx_warn(ctx, "unknown PDF version: %d.%d", doc->version / 10, doc->version % 10);
}

void read_xref(kx_context *ctx, pdf_document *doc)
{
    pdf_read_version_marker(ctx, doc);
    doc->stream_length = std::max(kx_stream_meta(ctx, doc->file, KX_STREAM_META_LENGTH, 0, nullptr), 0);
    doc->progressive =
        kx_stream_meta(ctx, doc->file, KX_STREAM_META_PROGRESSIVE, 0, nullptr) > 0 && pdf_read_linearization(ctx, doc);
    if (!doc->progressive) {
        doc->read_position = doc->stream_length;
        pdf_load_xref_tables(ctx, doc);
    }
}

/// Looks through all the objects for what a repair found no trailer to name. The last that fits wins.
void recover_root_and_info(kx_context *ctx, pdf_document *doc)
{
    const bool has_root = pdf::catalog(ctx, doc) != nullptr;
    const bool has_info = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info)) != nullptr;
    for (const int num : pdf_xref_described_numbers(ctx, doc)) {
        if (num == 0 || pdf_find_xref_entry(doc, num)->type == PDF_XREF_FREE)
            continue;
        pdf::Obj obj;
        const auto load = [&] { obj = {ctx, pdf_load_object(ctx, doc, num)}; };
        if (kx::contain_damage(ctx, load, "ignoring broken object (%d 0 R)", num))
            continue;
        const auto name_as = [&](pdf_obj *key) {
            pdf_dict_put_drop(ctx, pdf_trailer(ctx, doc), key, pdf_new_indirect(ctx, doc, num, 0));
        };
        if (!has_root && pdf::has_name(ctx, obj.get(), PDF_NAME(Type), PDF_NAME(Catalog)))
            name_as(PDF_NAME(Root));
        if (!has_info && pdf_dict_geta(ctx, obj.get(), PDF_NAME(Creator), PDF_NAME(Producer)))
            name_as(PDF_NAME(Info));
    }
}

} // namespace

void pdf_read_catalog(kx_context *ctx, pdf_document *doc)
{
    if (doc->repaired_once) {
        pdf_repair_obj_stms(ctx, doc);
        recover_root_and_info(ctx, doc);
        if (doc->crypt)
            pdf_clear_xref(ctx, doc);
    }
    kx::contain_damage(
        ctx, [&] { pdf_oc_state_load(ctx, doc); }, "Ignoring Broken Optional Content");
    doc->version = std::max(doc->version, parse_version(pdf_to_name(ctx, pdf::catalog(ctx, doc, PDF_NAME(Version)))));
    doc->catalog_read = true;
}

void pdf_read_document_structure(kx_context *ctx, pdf_document *doc)
{
    if (kx::contain_damage(
            ctx, [&] { read_xref(ctx, doc); }, "trying to repair broken xref")) {
        pdf_discard_xref(ctx, doc);
        pdf_repair_xref(ctx, doc);
    }

    pdf_obj *encrypt = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt));
    if (!pdf_is_dict(ctx, encrypt))
        return pdf_read_catalog(ctx, doc);
    doc->crypt = pdf_new_crypt(ctx, encrypt, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(ID)));
    pdf_authenticate_password(ctx, doc, "");
}
