// A document's tables of the images and fonts that need not be written again.
#include "pdf/content/resources/tables.h"
#include "graphics/font/font.h"
#include "graphics/pixel.h"
#include "kelvo/containers.h"
#include "kelvo/crypt.h"
#include "kelvo/pdf/image.h"
#include "pdf/content/resources/store.h"
#include "pdf/file/document.h"
#include "pdf/file/later_layers.h"

#include <array>

namespace {

// Finds objects already in a document that hold the same image, font or colour profile, so that
// the content is not written twice. Each kind has its own table from an MD5 digest to an object. A
// find function computes the digest and writes it to the caller's array, and when nothing matches
// the caller creates the object and passes the same digest to the insert function. The tables hold
// a reference to each object, and objects returned to callers carry another.
constexpr int digest_size = 16;
constexpr int initial_slots = 4096;
constexpr int no_lock = -1;

kx_hash_table *new_table(kx_context *ctx)
{
    // The table releases its values through pdf_drop_obj_value, so each entry must own a
    // reference, which `record` takes.
    return kx_new_hash_table(ctx, initial_slots, digest_size, no_lock, pdf_drop_obj_value);
}

// Accepts a table that does not exist yet, and returns a borrowed object that the callers keep if
// they pass it on.
pdf_obj *find(kx_context *ctx, kx_hash_table *table, const unsigned char *digest)
{
    return table ? static_cast<pdf_obj *>(kx_hash_find(ctx, table, digest)) : nullptr;
}

void record(kx_context *ctx, kx_hash_table *table, const unsigned char *digest, pdf_obj *obj)
{
    // Inserted before the reference is taken, so that a failed insertion leaves no extra one
    // behind. Callers first check that the digest is absent.
    kx_hash_insert(ctx, table, digest, obj);
    pdf_keep_obj(ctx, obj);
}

// Takes the table pointer by reference, so that the table made on first use lands in the document.
// The result is a new reference, and when the digest is already present it is to the earlier
// object, not to `obj`; callers must go on with what is returned.
pdf_obj *insert(kx_context *ctx, kx_hash_table *&table, const unsigned char *digest, pdf_obj *obj, const char *what)
{
    if (pdf_obj *present = find(ctx, table, digest)) {
        kx_warn(ctx, "warning: %s resource already present", what);
        return pdf_keep_obj(ctx, present);
    }
    if (!table)
        table = new_table(ctx);
    record(ctx, table, digest, obj);
    return pdf_keep_obj(ctx, obj);
}

void add_pixels(kx_context *ctx, kx_md5 &md5, kx_image *image)
{
    const kx::Ref pixmap{ctx, kx_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr)};
    // The dimensions are part of the digest because the pixels alone are ambiguous: images of 2 by
    // 8 and 4 by 4 could have identical bytes.
    const std::array<int, 4> layout{pixmap->w, pixmap->h, pixmap->n, kx_colorspace_type(ctx, pixmap->colorspace)};
    kx_md5_update(&md5, reinterpret_cast<const unsigned char *>(layout.data()), sizeof layout);
    // Goes row by row and takes only the bytes that belong to a row, so whatever lies between rows
    // does not affect the digest.
    for (int y = 0; y < pixmap->h; ++y)
        kx_md5_update(&md5, kx::row_of(*pixmap, y), kx::row_bytes(*pixmap));
}

void pdf_image_digest(kx_context *ctx, kx_image *image, unsigned char *digest)
{
    kx_md5 md5;
    kx_md5_init(&md5);
    // Follows the chain of masks, so the same picture with another mask counts as a different
    // image.
    for (kx_image *layer = image; layer; layer = layer->mask)
        add_pixels(ctx, md5, layer);
    kx_md5_final(&md5, digest);
}

/// Two fonts share a dictionary only when they would write the same one: the same file written the same way, and the
/// same widths, which a document may give a font of its own. Fonts that differ in name alone share one rather than
/// embed the file twice.
void pdf_font_digest(kx_context *ctx, kx_font &font, int kind, int encoding, unsigned char *digest)
{
    unsigned char file[digest_size];
    kx_font_digest(ctx, &font, file);
    kx_md5 md5;
    kx_md5_init(&md5);
    kx_md5_update(&md5, file, sizeof file);
    const std::array<int, 4> way{kind, encoding, static_cast<int>(font.flags & KX_FONT_SUBSTITUTE), font.glyph_count};
    kx_md5_update(&md5, reinterpret_cast<const unsigned char *>(way.data()), sizeof way);
    {
        // Held while the widths and their count are read, so both belong to the same state of the
        // font.
        const kx::FaceLock lock{font};
        if (const int16_t *widths = font.width_table) {
            const std::array<int, 2> defaults{font.width_count, font.default_width};
            kx_md5_update(&md5, reinterpret_cast<const unsigned char *>(defaults.data()), sizeof defaults);
            // A negative count becomes 0 here; converted to size_t as it is, it would turn into an
            // enormous length.
            kx_md5_update(&md5, reinterpret_cast<const unsigned char *>(widths),
                          sizeof *widths * static_cast<size_t>(std::max(font.width_count, 0)));
        }
    }
    kx_md5_final(&md5, digest);
}

// Enters every image object of the document, which means decoding each one. When several are
// identical, the one with the lowest number is kept.
void pdf_fill_image_resource_table(kx_context *ctx, pdf_document *doc)
{
    const int count = pdf_count_objects(ctx, doc);
    // Starts at 1 because object 0 heads the list of free objects in a PDF file.
    for (int num = 1; num < count; ++num) {
        const pdf::Obj ref{ctx, pdf_new_indirect(ctx, doc, num, 0)};
        if (!pdf::has_name(ctx, ref.get(), PDF_NAME(Subtype), PDF_NAME(Image)))
            continue;
        const kx::Ref image{ctx, pdf_load_image(ctx, doc, ref.get())};
        unsigned char digest[digest_size];
        pdf_image_digest(ctx, image.get(), digest);
        if (!find(ctx, doc->image_resources, digest))
            record(ctx, doc->image_resources, digest, ref.get());
    }
}

} // namespace

pdf_obj *pdf_find_image_resource(kx_context *ctx, pdf_document *doc, kx_image *image, unsigned char digest[16])
{
    if (!doc->image_resources) {
        // The table must be in place before the scan, which records into it. It is scanned for
        // only once, as later calls find the table there.
        doc->image_resources = new_table(ctx);
        pdf_fill_image_resource_table(ctx, doc);
    }
    pdf_image_digest(ctx, image, digest);
    return pdf_keep_obj(ctx, find(ctx, doc->image_resources, digest));
}

pdf_obj *pdf_insert_image_resource(kx_context *ctx, pdf_document *doc, const unsigned char digest[16], pdf_obj *obj)
{
    return insert(ctx, doc->image_resources, digest, obj, "image");
}

pdf_obj *pdf_find_font_resource(kx_context *ctx, pdf_document *doc, int kind, int encoding, kx_font *font,
                                unsigned char digest[16])
{
    // Unlike images, fonts already in the document are not scanned for. The digest is written even
    // if there is no table yet, ready for the insertion.
    pdf_font_digest(ctx, *font, kind, encoding, digest);
    return pdf_keep_obj(ctx, find(ctx, doc->font_resources, digest));
}

pdf_obj *pdf_insert_font_resource(kx_context *ctx, pdf_document *doc, const unsigned char digest[16], pdf_obj *obj)
{
    return insert(ctx, doc->font_resources, digest, obj, "font");
}

pdf_obj *pdf::find_profile_resource(kx_context *ctx, pdf_document *doc, kx_buffer *profile, unsigned char digest[16])
{
    // Compares profiles by their raw bytes, so two that differ in any byte are stored separately.
    kx_md5_buffer(ctx, profile, digest);
    return pdf_keep_obj(ctx, find(ctx, doc->profile_resources, digest));
}

pdf_obj *pdf::insert_profile_resource(kx_context *ctx, pdf_document *doc, const unsigned char digest[16], pdf_obj *obj)
{
    return insert(ctx, doc->profile_resources, digest, obj, "profile");
}

void pdf_drop_resource_tables(kx_context *ctx, pdf_document *doc)
{
    if (!doc)
        return;
    // Each pointer is cleared before its table is dropped, so the document never points to a table
    // being freed, and a later insertion starts a new one.
    kx_drop_hash_table(ctx, std::exchange(doc->image_resources, nullptr));
    kx_drop_hash_table(ctx, std::exchange(doc->font_resources, nullptr));
    kx_drop_hash_table(ctx, std::exchange(doc->profile_resources, nullptr));
}
