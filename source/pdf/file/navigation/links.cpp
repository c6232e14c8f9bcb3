// Destinations, actions and link annotations as URIs (ISO 32000-1, 12.3.2, 12.5.6.5 and 12.6.4).
#include "pdf/file/navigation/links.h"

#include "kelvo/format.h"
#include "kelvo/pdf/page.h"
#include "kelvo/pdf/page_tree.h"
#include "kelvo/strings.h"
#include "runtime/error.h"
#include "support/ascii.h"

namespace {

#ifdef _WIN32
constexpr bool uses_drive_letters = true;
#else
constexpr bool uses_drive_letters = false;
#endif

constexpr int most_destination_steps = 11;
constexpr size_t fragment_size = 256;

pdf_obj *pdf_resolve_dest_object(kx_context *ctx, pdf_document *doc, pdf_obj *dest)
{
    for (int step = 0; step < most_destination_steps; ++step) {
        if (pdf_is_name(ctx, dest) || pdf_is_string(ctx, dest))
            dest = pdf_lookup_dest(ctx, doc, dest);
        else if (pdf_is_dict(ctx, dest))
            dest = pdf_dict_get(ctx, dest, PDF_NAME(D));
        else
            return pdf_is_array(ctx, dest) || pdf_is_indirect(ctx, dest) ? dest : nullptr;
    }
    return nullptr;
}

int destination_page(kx_context *ctx, pdf_document *doc, pdf_obj *page)
{
    if (pdf_is_int(ctx, page))
        return pdf_to_int(ctx, page);
    int number = -1;
    kx::contain_damage(ctx, [&] { number = pdf_lookup_page_number(ctx, doc, page); });
    return number;
}

std::pair<int, int> destination_point(kx_context *ctx, pdf_obj *dest)
{
    const auto item = [=](int index) { return pdf_array_get_int(ctx, dest, index); };
    switch (pdf::name_index(ctx, pdf_array_get(ctx, dest, 1))) {
    case PDF_NAME_XYZ:
        return {item(2), item(3)};
    case PDF_NAME_FitR:
        return {item(2), item(5)};
    case PDF_NAME_FitH:
    case PDF_NAME_FitBH:
        return {0, item(2)};
    case PDF_NAME_FitV:
    case PDF_NAME_FitBV:
        return {item(2), 0};
    default:
        return {0, 0};
    }
}

char *new_page_uri(kx_context *ctx, int page, int x = 0, int y = 0)
{
    return kx_asprintf(ctx, x == 0 && y == 0 ? "#%d" : "#%d,%d,%d", kx::saturating_add(page, 1), x, y);
}

/// "/C/folder/file" as "C:\folder\file".
void convert_to_drive_path(std::span<char> path)
{
    if (path.size() >= 3 && path[0] == '/' && kx::is_letter(path[1]) && path[2] == '/') {
        path[0] = path[1];
        path[1] = ':';
    }
    std::ranges::replace(path, '/', '\\');
}

pdf_obj *path_of_file_spec(kx_context *ctx, pdf_obj *spec)
{
    if (!pdf_is_dict(ctx, spec))
        return spec;
    pdf_obj *path = pdf_dict_geta(ctx, spec, PDF_NAME(DOS), PDF_NAME(UF));
    return path ? path : pdf_dict_get(ctx, spec, PDF_NAME(F));
}

char *parse_uri_action(kx_context *ctx, pdf_document *doc, pdf_obj *action)
{
    const char *uri = pdf_dict_get_string(ctx, action, PDF_NAME(URI), nullptr);
    if (pdf::is_absolute_uri(ctx, uri))
        return kx_strdup(ctx, uri);
    pdf_obj *base = pdf_dict_gets(ctx, pdf::catalog(ctx, doc, PDF_NAME(URI)), "Base");
    return kx_asprintf(ctx, "%s%s", base ? pdf_to_str_buf(ctx, base) : "file://", uri);
}

char *parse_named_action(kx_context *ctx, pdf_document *doc, pdf_obj *name, int page_number)
{
    const auto last_page = [=] { return kx::saturating_sub(pdf_count_pages(ctx, doc), 1); };
    switch (pdf::name_index(ctx, name)) {
    case PDF_NAME_FirstPage:
        return new_page_uri(ctx, 0);
    case PDF_NAME_LastPage:
        return new_page_uri(ctx, last_page());
    case PDF_NAME_PrevPage:
        return page_number < 0 ? nullptr : new_page_uri(ctx, std::max(page_number - 1, 0));
    case PDF_NAME_NextPage:
        return page_number < 0 ? nullptr : new_page_uri(ctx, page_number < last_page() ? page_number + 1 : page_number);
    default:
        return nullptr;
    }
}

kx_link *pdf_load_link(kx_context *ctx, pdf_document *doc, pdf_obj *annot, int page_number, kx_matrix page_ctm)
{
    annot = pdf::resolve(ctx, annot);
    pdf_obj *rect = pdf_dict_get(ctx, annot, PDF_NAME(Rect));
    if (!pdf::has_name(ctx, annot, PDF_NAME(Subtype), PDF_NAME(Link)) || !rect)
        return nullptr;
    pdf_obj *action = pdf_dict_get(ctx, annot, PDF_NAME(A));
    if (!action)
        action = pdf_dict_geta(ctx, pdf_dict_get(ctx, annot, PDF_NAME(AA)), PDF_NAME(U), PDF_NAME(D));
    const kx::Owned<char> uri = pdf::target_of(ctx, doc, annot, action, page_number);
    return uri ? kx_new_link(ctx, kx_transform_rect(pdf_to_rect(ctx, rect), page_ctm), doc, uri.get()) : nullptr;
}

} // namespace

bool pdf::is_absolute_uri(kx_context *ctx, const char *uri)
{
    const char *end = uri;
    while (kx::is_letter(*end) || kx::is_digit(*end) || *end == '+' || *end == '-' || *end == '.')
        ++end;
    return (kx::is_letter(*uri) && *end == ':') || kx_is_external_link(ctx, uri);
}

kx::Owned<char> pdf::target_of(kx_context *ctx, pdf_document *doc, pdf_obj *dict, pdf_obj *action, int page_number)
{
    pdf_obj *dest = pdf_dict_get(ctx, dict, PDF_NAME(Dest));
    return kx::own(ctx,
                   dest ? pdf_parse_link_dest(ctx, doc, dest) : pdf_parse_link_action(ctx, doc, action, page_number));
}

char *pdf_parse_link_dest(kx_context *ctx, pdf_document *doc, pdf_obj *dest)
{
    dest = pdf_resolve_dest_object(ctx, doc, dest);
    if (!dest) {
        kx_warn(ctx, "undefined link destination");
        return nullptr;
    }
    const int page = destination_page(ctx, doc, pdf_array_get(ctx, dest, 0));
    const auto [x, y] = destination_point(ctx, dest);
    return page < 0 ? nullptr : new_page_uri(ctx, page, x, y);
}

char *pdf_parse_file_spec(kx_context *ctx, pdf_document *, pdf_obj *spec, pdf_obj *dest)
{
    pdf_obj *path_string = path_of_file_spec(ctx, spec);
    if (!pdf_is_string(ctx, path_string)) {
        kx_warn(ctx, "cannot parse file specification");
        return nullptr;
    }
    const auto path = kx::own(ctx, pdf_new_utf8_from_pdf_string_obj(ctx, path_string));
    if (uses_drive_letters && !pdf::has_name(ctx, spec, PDF_NAME(FS), PDF_NAME(URL)))
        convert_to_drive_path({path.get(), std::strlen(path.get())});

    char fragment[fragment_size] = "";
    if (pdf_is_array(ctx, dest))
        kx_snprintf(fragment, sizeof fragment, "#page=%d", kx::saturating_add(pdf_array_get_int(ctx, dest, 0), 1));
    else if (pdf_is_name(ctx, dest))
        kx_snprintf(fragment, sizeof fragment, "#%s", pdf_to_name(ctx, dest));
    else if (pdf_is_string(ctx, dest))
        kx_snprintf(fragment, sizeof fragment, "#%s", pdf_to_text_string(ctx, dest));
    return kx_asprintf(ctx, "file://%s%s", path.get(), fragment);
}

char *pdf_parse_link_action(kx_context *ctx, pdf_document *doc, pdf_obj *action, int page_number)
{
    const auto entry = [=](pdf_obj *key) { return pdf_dict_get(ctx, action, key); };
    switch (pdf::name_index(ctx, entry(PDF_NAME(S)))) {
    case PDF_NAME_GoTo:
        return pdf_parse_link_dest(ctx, doc, entry(PDF_NAME(D)));
    case PDF_NAME_URI:
        return parse_uri_action(ctx, doc, action);
    case PDF_NAME_Launch:
        return pdf_parse_file_spec(ctx, doc, entry(PDF_NAME(F)), nullptr);
    case PDF_NAME_GoToR:
        return pdf_parse_file_spec(ctx, doc, entry(PDF_NAME(F)), entry(PDF_NAME(D)));
    case PDF_NAME_Named:
        return parse_named_action(ctx, doc, entry(PDF_NAME(N)), page_number);
    default:
        return nullptr;
    }
}

kx_link *pdf_load_link_annots(kx_context *ctx, pdf_document *doc, pdf_obj *annots, int page_number, kx_matrix page_ctm)
{
    kx_link *first = nullptr;
    kx::Defer undo{[&] { kx_drop_link(ctx, first); }};
    kx_link **tail = &first;
    for (pdf_obj *annot : pdf::items(ctx, annots)) {
        kx::contain_damage(ctx, [&] { *tail = pdf_load_link(ctx, doc, annot, page_number, page_ctm); });
        if (*tail)
            tail = &(*tail)->next;
    }
    undo.dismiss();
    return first;
}

int pdf_resolve_link(kx_context *ctx, pdf_document *doc, const char *uri, float *x, float *y)
{
    if (!uri || *uri != '#') {
        kx_warn(ctx, "unknown link uri '%s'", uri);
        return -1;
    }
    const int page = kx::saturating_sub(kx_atoi(uri + 1), 1);
    const char *first_comma = std::strchr(uri, ',');
    if ((x || y) && first_comma) {
        kx_matrix ctm;
        pdf_page_obj_transform(ctx, pdf_lookup_page_obj(ctx, doc, page), nullptr, &ctm);
        const auto number_after = [](const char *comma) { return static_cast<float>(kx_atoi(comma + 1)); };
        const kx_point point =
            kx_transform_point({number_after(first_comma), number_after(std::strrchr(uri, ','))}, ctm);
        if (x)
            *x = point.x;
        if (y)
            *y = point.y;
    }
    return page;
}

int pdf_lookup_anchor(kx_context *ctx, pdf_document *doc, const char *name, float *x, float *y)
{
    for (float *coordinate : {x, y}) {
        if (coordinate)
            *coordinate = 0;
    }
    if (pdf_obj *dest = pdf_lookup_dest(ctx, doc, pdf::new_string(ctx, name).get()))
        return pdf_resolve_link(ctx, doc, kx::own(ctx, pdf_parse_link_dest(ctx, doc, dest)).get(), x, y);

    constexpr std::string_view prefix = "page=";
    return kx::saturating_sub(kx_atoi(std::string_view{name}.starts_with(prefix) ? name + prefix.size() : name), 1);
}
