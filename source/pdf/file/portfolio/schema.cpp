// The fields of a portfolio (ISO 32000-1, 12.3.5).
#include "kelvo/format.h"
#include "pdf/file/portfolio/portfolio.h"

namespace {

using Fields = kx::Array<pdf_portfolio_field>;

/// In the order of pdf_portfolio_schema_type.
constexpr const char *subtypes[] = {"N", "Size", "S", "D", "Desc", "ModDate", "CreationDate", "F"};
// Room for E, V, N and Subtype from new_field_dict() and for O, which renumber() adds.
constexpr int field_dict_capacity = 5;

pdf_obj *schema_of(kx_context *ctx, pdf_document *doc)
{
    return pdf::catalog(ctx, doc, PDF_NAME(Collection), PDF_NAME(Schema));
}

void drop_field(kx_context *ctx, const pdf_portfolio_field &field)
{
    pdf_drop_obj(ctx, field.key);
    pdf_drop_obj(ctx, field.dict);
    pdf_drop_obj(ctx, field.info.name);
}

// The list holds one reference to each of a field's three objects, and drop_field() gives them
// back. They are taken after the insertion, so a failure there leaves none behind.
void insert_field(kx_context *ctx, Fields &fields, size_t position, const pdf_portfolio_field &field)
{
    fields.insert(ctx, position, field);
    for (pdf_obj *obj : {field.key, field.dict, field.info.name})
        pdf_keep_obj(ctx, obj);
}

pdf_portfolio_schema read_info(kx_context *ctx, pdf_obj *dict)
{
    // The type is the subtype's index in the table: ModDate gives 5, and a name that isn't there
    // gives 8, the table's length. A field without V is visible. The name is borrowed until
    // insert_field() takes a reference.
    const std::string_view subtype = pdf_dict_get_name(ctx, dict, PDF_NAME(Subtype));
    return {
        .type = static_cast<pdf_portfolio_schema_type>(std::ranges::find(subtypes, subtype) - subtypes),
        .visible = pdf::bool_or(ctx, dict, PDF_NAME(V), true),
        .editable = pdf_dict_get_bool(ctx, dict, PDF_NAME(E)),
        .name = pdf_dict_get(ctx, dict, PDF_NAME(N)),
    };
}

void pdf_read_portfolio_schema(kx_context *ctx, pdf_document *doc)
{
    // If reading fails halfway, the partial list is dropped. Otherwise portfolio_fields() would
    // find it non-empty and take it for the whole schema.
    kx::Defer undo{[=] { pdf_drop_portfolio_schema_list(ctx, doc); }};
    Fields &fields = doc->portfolio;
    for (const auto [key, dict] : pdf::entries(ctx, schema_of(ctx, doc))) {
        if (!pdf_is_dict(ctx, dict)) // Such as the schema's own Type.
            continue;
        const int sort = pdf_dict_get_int(ctx, dict, PDF_NAME(O));
        // Fields with equal O keep the order of the dictionary: sort values 2, 1, 2 give the
        // second field, then the first, then the third.
        const size_t position = std::ranges::upper_bound(fields, sort, {}, &pdf_portfolio_field::sort) - fields.begin();
        insert_field(ctx, fields, position, {key, pdf::resolve(ctx, dict), sort, read_info(ctx, dict)});
    }
    undo.dismiss();
}

pdf_portfolio_field &require_field(kx_context *ctx, pdf_document *doc, int index, const char *function)
{
    Fields &fields = pdf::portfolio_fields(ctx, doc, function);
    if (index < 0 || index >= fields.count())
        kx_throw(ctx, KX_ERROR_GENERIC, "entry out of range in %s", function);
    return fields[index];
}

// Makes O match the position in the list, both in the document and in the cached field, so that
// reading the schema again gives the same order.
void renumber(kx_context *ctx, Fields &fields)
{
    for (int i = 0; i < fields.count(); ++i) {
        pdf_dict_put_int(ctx, fields[i].dict, PDF_NAME(O), i);
        fields[i].sort = i;
    }
}

pdf::Obj unused_key(kx_context *ctx, pdf_obj *schema)
{
    // Takes the lowest free number: a schema with the keys 1 and 3 gets 2.
    for (int number = 1;; ++number) {
        char text[16];
        kx_snprintf(text, sizeof text, "%d", number);
        if (!pdf_dict_gets(ctx, schema, text))
            return pdf::new_name(ctx, text);
    }
}

pdf::Obj new_field_dict(kx_context *ctx, pdf_document *doc, const pdf_portfolio_schema &info)
{
    pdf::Obj dict{ctx, pdf_new_dict(ctx, doc, field_dict_capacity)};
    pdf_dict_put_bool(ctx, dict.get(), PDF_NAME(E), info.editable);
    pdf_dict_put_bool(ctx, dict.get(), PDF_NAME(V), info.visible);
    pdf_dict_put(ctx, dict.get(), PDF_NAME(N), info.name);
    // As an unsigned number, a negative type is also beyond the table. Types without a subtype of
    // their own are written as S.
    const size_t type = info.type;
    pdf_dict_put_name(ctx, dict.get(), PDF_NAME(Subtype),
                      subtypes[type < std::size(subtypes) ? type : size_t{PDF_FIELD_KIND_S}]);
    return dict;
}

} // namespace

Fields &pdf::portfolio_fields(kx_context *ctx, pdf_document *doc, const char *function)
{
    if (!doc)
        kx_throw(ctx, KX_ERROR_GENERIC, "Bad %s call", function);
    // An empty list means either not read yet or a schema without fields. In the latter case it is
    // read anew on each call, with the same result.
    if (doc->portfolio.empty())
        pdf_read_portfolio_schema(ctx, doc);
    return doc->portfolio;
}

// Leaves the list empty, so the next portfolio_fields() call reads the schema from the document
// again.
void pdf_drop_portfolio_schema_list(kx_context *ctx, pdf_document *doc)
{
    for (const pdf_portfolio_field &field : doc->portfolio)
        drop_field(ctx, field);
    doc->portfolio.release(ctx);
}

int pdf_count_portfolio_schema(kx_context *ctx, pdf_document *doc)
{
    return doc ? pdf::portfolio_fields(ctx, doc, __func__).count() : 0;
}

// The name in `info` is the list's own reference, with none added for the caller.
void pdf_portfolio_schema_info(kx_context *ctx, pdf_document *doc, int index, pdf_portfolio_schema *info)
{
    if (!info)
        kx_throw(ctx, KX_ERROR_GENERIC, "Bad %s call", __func__);
    *info = require_field(ctx, doc, index, __func__).info;
}

void pdf_reorder_portfolio_schema(kx_context *ctx, pdf_document *doc, int index, int position)
{
    // A copy, since erasing would invalidate a reference. The field's references to its objects
    // travel with it, so none are taken or dropped.
    const pdf_portfolio_field field = require_field(ctx, doc, index, __func__);
    Fields &fields = doc->portfolio;
    fields.erase(index);
    // The position counts without the moved field: moving A in A, B, C, D to 2 gives B, C, A, D.
    // Anything beyond the end means the end.
    fields.insert(ctx, std::clamp(position, 0, fields.count()), field);
    renumber(ctx, fields);
}

void pdf_rename_portfolio_schema(kx_context *ctx, pdf_document *doc, int index, const char *text, size_t length)
{
    pdf_portfolio_field &field = require_field(ctx, doc, index, __func__);
    pdf::Obj name = pdf::new_string(ctx, {text, length});
    pdf_dict_put(ctx, field.dict, PDF_NAME(N), name.get());
    // The document is changed first, so if that fails the cached name stays as it was. The new
    // string's reference then passes to the field.
    kx::replace_ref(ctx, field.info.name, name.release());
}

void pdf_delete_portfolio_schema(kx_context *ctx, pdf_document *doc, int index)
{
    // A copy keeps the key usable after the erasure, until drop_field() gives up the references at
    // the very end. The other fields keep their O values, as a gap doesn't alter the order.
    const pdf_portfolio_field field = require_field(ctx, doc, index, __func__);
    pdf::delete_portfolio_values(ctx, doc, field.key);
    pdf_dict_del(ctx, schema_of(ctx, doc), field.key);
    doc->portfolio.erase(index);
    drop_field(ctx, field);
}

void pdf_add_portfolio_schema(kx_context *ctx, pdf_document *doc, int position, const pdf_portfolio_schema *info)
{
    if (!info)
        kx_throw(ctx, KX_ERROR_GENERIC, "Bad %s call", __func__);
    // Takes over the caller's reference to the name, which is thus released on return and also
    // when a later step throws. The dictionary and the list hold their own.
    const pdf::Obj callers_name{ctx, info->name};
    Fields &fields = pdf::portfolio_fields(ctx, doc, __func__);
    const pdf::Obj key = unused_key(ctx, schema_of(ctx, doc));
    const pdf::Obj dict = new_field_dict(ctx, doc, *info);
    // Room is made before the schema changes, so the list can't fail to grow once the document has
    // the new field.
    fields.make_room(ctx, 1);
    pdf_dict_put(ctx, schema_of(ctx, doc), key.get(), dict.get());
    // The sort value 0 is provisional; renumber() sets the real one and writes O.
    insert_field(ctx, fields, std::clamp(position, 0, fields.count()), {key.get(), dict.get(), 0, *info});
    renumber(ctx, fields);
}
