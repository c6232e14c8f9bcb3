#include "document/stext/page.h"

#include "document/devices/device.h"
#include "document/refs.h"
#include "kelvo/containers.h"
#include "runtime/map.h"
#include "runtime/rects.h"

namespace kx::stext {
namespace {

struct Page : kx_stext_page {
    Table<kx_font *, Nothing> fonts; // One reference to each.
};

template <class Record>
Record *new_in_pool(kx_context *ctx, kx_pool *pool)
{
    return new (kx_pool_alloc(ctx, pool, sizeof(Record))) Record();
}

template <class Node>
Node &append_node(kx_context *ctx, kx_stext_page &page, Node *&first, Node *&last)
{
    Node *node = new_in_pool<Node>(ctx, page.pool);
    if constexpr (requires { node->prev; })
        node->prev = last;
    (last ? last->next : first) = node;
    last = node;
    return *node;
}

} // namespace

void hold_font(kx_context *ctx, kx_stext_page &page, kx_font *font)
{
    if (static_cast<Page &>(page).fonts.insert(ctx, font))
        kx_keep_font(ctx, font);
}

kx_stext_block &add_text_block(kx_context *ctx, kx_stext_page &page)
{
    kx_stext_block &block = append_node(ctx, page, page.first_block, page.last_block);
    block.type = KX_STEXT_BLOCK_TEXT;
    return block;
}

void kx_stext_add_image_block(kx_context *ctx, kx_stext_page &page, kx_matrix ctm, kx_image *image)
{
    kx_stext_block &block = append_node(ctx, page, page.first_block, page.last_block);
    block.type = KX_STEXT_BLOCK_IMAGE;
    block.bbox = image_bounds(ctm);
    block.u.image = {ctm, kx_keep_image(ctx, image)};
}

kx_stext_line &add_line(kx_context *ctx, kx_stext_page &page, kx_stext_block &block, int wmode, kx_point dir)
{
    kx_stext_line &line = append_node(ctx, page, block.u.text.first_line, block.u.text.last_line);
    line.wmode = wmode;
    line.dir = dir;
    return line;
}

void kx_stext_add_char_to_line(kx_context *ctx, kx_stext_page &page, kx_stext_line &line, const kx_stext_char &ch)
{
    append_node(ctx, page, line.first_char, line.last_char) = ch;
}

void compute_boxes(kx_stext_page &page)
{
    for (kx_stext_block &block : blocks_of(page)) {
        for (kx_stext_line &line : lines_of(block)) {
            kx_rect box = line.bbox;
            for (const kx_stext_char &ch : chars_of(line))
                box = union_rect(box, rect_from_quad(ch.quad));
            line.bbox = box;
            block.bbox = union_rect(block.bbox, box);
        }
    }
}

} // namespace kx::stext

kx_stext_page *kx_new_stext_page(kx_context *ctx, kx_rect mediabox)
{
    kx::Ref pool{ctx, kx_new_pool(ctx)};
    auto *page = kx::stext::new_in_pool<kx::stext::Page>(ctx, pool.get());
    page->pool = pool.release();
    page->mediabox = mediabox;
    return page;
}

void kx_drop_stext_page(kx_context *ctx, kx_stext_page *page)
{
    if (!page)
        return;
    for (const kx_stext_block &block : kx::stext::blocks_of(*page)) {
        if (block.type == KX_STEXT_BLOCK_IMAGE)
            kx_drop_image(ctx, block.u.image.image);
    }
    auto &fonts = static_cast<kx::stext::Page *>(page)->fonts;
    for (const auto &entry : fonts)
        kx_drop_font(ctx, entry.key);
    fonts.release(ctx);
    kx_drop_pool(ctx, page->pool);
}
