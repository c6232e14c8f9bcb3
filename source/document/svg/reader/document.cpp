/*
 * Opens an SVG drawing from a stream or a buffer as a document whose single page is number 0. Both
 * ways go through `open_buffer`, which parses the XML, checks the root and indexes the ids that
 * uses refer to. The page holds a reference to its document and reads the size again whenever it
 * is bounded or run. That size is stored in the document, so it may be read only after one of the
 * two has happened; the functions at the end that make a display list and an image depend on this
 * order.
 */
#include "document/svg/reader/document.h"

#include "document/slots.h"
#include "document/svg/reader/state.h"
#include "kelvo/convenience.h"
#include "kelvo/strings.h"
#include "kelvo/svg.h"
#include "support/checked.h"

namespace kx {
namespace {

// In tenths, so that versions compare as integers: "1.2" gives 12 and passes, "1.3" gives 13 and
// draws a warning.
constexpr int newest_version_in_tenths = 12;

struct svg_page : kx_page {
    // A reference of the page's own, which keeps the document alive until the page is dropped.
    svg_document *doc;
};

kx_rect svg_bound_page(kx_context *ctx, svg_page &page)
{
    svg_read_document_size(ctx, *page.doc);
    return {0, 0, page.doc->width, page.doc->height};
}

void svg_run_page(kx_context *ctx, svg_page &page, kx_device *dev, kx_matrix ctm, kx_progress *)
{
    svg_run_document(ctx, *page.doc, dev, ctm);
}

void svg_drop_page(kx_context *ctx, svg_page &page)
{
    kx_drop_document(ctx, page.doc);
}

kx_page *svg_load_page(kx_context *ctx, svg_document &doc, int number)
{
    // Another number gives null instead of an error.
    if (number != 0)
        return nullptr;
    auto *page = static_cast<svg_page *>(kx_new_page_of_size(ctx, sizeof(svg_page)));
    page->drop_page = slot_for<svg_page, kx_page, svg_drop_page>();
    page->bound_page = slot_for<svg_page, kx_page, svg_bound_page>();
    page->run_page_contents = slot_for<svg_page, kx_page, svg_run_page, kx_device *, kx_matrix, kx_progress *>();
    page->doc = share(ctx, &doc).release();
    return page;
}

int svg_count_pages(kx_context *, kx_document *)
{
    return 1;
}

void svg_drop_document(kx_context *ctx, svg_document &doc)
{
    // The tree is given no function to drop its values, because they are elements of `xml` and are
    // freed with it.
    kx_drop_tree(ctx, doc.id_map, nullptr);
    kx_drop_xml(ctx, doc.xml);
}

/// The node after this one in document order, or null after the last one below `root`.
kx_xml *next_below(kx_xml *root, kx_xml *node)
{
    if (kx_xml *child = kx_xml_down(node))
        return child;
    // Climbs until there is a sibling to go on to, but never past `root`, whose own siblings do
    // not belong to the walk. With a root holding a and c, and b inside a, the order is a, b, c,
    // null. No recursion is needed, so deep nesting takes no stack.
    while (node != root && !kx_xml_next(node))
        node = kx_xml_up(node);
    return node == root ? nullptr : kx_xml_next(node);
}

void svg_index_ids(kx_context *ctx, svg_document &doc)
{
    kx_xml *root = kx_xml_root(doc.xml);
    for (kx_xml *node = root; node; node = next_below(root, node)) {
        const char *id = kx_xml_att(node, "id");
        // The first element in document order keeps an id that occurs twice. Insertion may give
        // the tree a new root, so its result has to be stored.
        if (id && !kx_tree_lookup(ctx, doc.id_map, id))
            doc.id_map = kx_tree_insert(ctx, doc.id_map, id, node);
    }
}

void check_root(kx_context *ctx, kx_xml *root)
{
    if (!kx_xml_is_tag(root, "svg")) {
        const char *tag = kx_xml_tag(root);
        kx_throw(ctx, KX_ERROR_GENERIC, "expected svg element (found %s)", tag ? tag : "none");
    }
    // The product must stay a float: in double, 1.3 would come to just under 13.
    const char *version = kx_xml_att(root, "version");
    // The conversion saturates, as an absurdly large version would not fit an int. A newer version
    // is still opened.
    if (version && saturate<int>(kx_atof(version) * 10) > newest_version_in_tenths)
        kx_warn(ctx, "svg document version is newer than we support");
}

Ref<svg_document> open_buffer(kx_context *ctx, kx_buffer *buffer)
{
    // Owned from the start, with the drop slot set before parsing, so that an error further down
    // releases what has been built so far.
    Ref doc{ctx, static_cast<svg_document *>(kx_new_document_of_size(ctx, sizeof(svg_document)))};
    doc->drop_document = slot_for<svg_document, kx_document, svg_drop_document>();
    doc->count_pages = svg_count_pages;
    doc->load_page = slot_for<svg_document, kx_document, svg_load_page, int>();
    doc->xml = kx_parse_xml(ctx, buffer, 0);
    // Whatever is not a drawing fails here rather than each time a page of it is drawn.
    check_root(ctx, kx_xml_root(doc->xml));
    svg_index_ids(ctx, *doc);
    return doc;
}

kx_document *svg_open_document_with_stream(kx_context *ctx, kx_stream *stream)
{
    const Ref buffer{ctx, kx_read_all(ctx, stream, 0)};
    return open_buffer(ctx, buffer.get()).release();
}

constexpr const char *extensions[] = {"svg", nullptr};
constexpr const char *mimetypes[] = {"image/svg+xml", nullptr};

} // namespace

void svg_read_document_size(kx_context *, svg_document &doc)
{
    kx_xml *root = kx_xml_root(doc.xml);
    const char *width = kx_xml_att(root, "width");
    const char *height = kx_xml_att(root, "height");
    const char *viewbox = kx_xml_att(root, "viewBox");
    // The viewBox decides only if both attributes are missing: "0 0 200 100" gives 200 by 100. If
    // just one is missing, that one takes its default even when there is a viewBox.
    if (float box[4]; !width && !height && viewbox && svg_scan_numbers(box, viewbox)) {
        doc.width = box[2];
        doc.height = box[3];
    } else {
        doc.width = width ? svg_read_length(width, svg_default_width, svg_default_font_size) : svg_default_width;
        doc.height = height ? svg_read_length(height, svg_default_height, svg_default_font_size) : svg_default_height;
    }
}

} // namespace kx

const kx_document_handler svg_document_handler = {
    nullptr, nullptr, kx::svg_open_document_with_stream, kx::extensions, kx::mimetypes,
};

kx_display_list *kx_new_display_list_from_svg(kx_context *ctx, kx_buffer *buffer, float *width, float *height)
{
    const auto doc = kx::open_buffer(ctx, buffer);
    // Must come before the size is read, since making the list is what sets it. The document is
    // dropped on return and the list outlives it.
    kx_display_list *list = kx_new_display_list_from_page_number(ctx, doc.get(), 0);
    *width = doc->width;
    *height = doc->height;
    return list;
}

kx_image *kx_new_image_from_svg(kx_context *ctx, kx_buffer *buffer)
{
    float width, height;
    // This call also fills in `width` and `height`, which hold nothing before it.
    const kx::Ref list{ctx, kx_new_display_list_from_svg(ctx, buffer, &width, &height)};
    return kx_new_image_from_display_list(ctx, width, height, list.get());
}
