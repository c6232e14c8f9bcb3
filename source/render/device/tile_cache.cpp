/*
 * Keeps drawn pattern cells in the shared store, so that a pattern repeated under the same matrix
 * and colour space need not be drawn again. A finished tile state is wrapped in a counted record
 * that shares its pixmaps and is filed under a key made from its tiling. A later lookup builds the
 * same key on the stack, and hands out the record only if its pixmaps fit the new target.
 * Otherwise the entry is removed and the caller draws the cell afresh.
 */
#include "render/device/tile_cache.h"

#include "kelvo/format.h"
#include "runtime/error.h"
#include "runtime/store.h"

namespace {

// The translation of the matrix is left out, so a cell is found again wherever the pattern is
// moved to.
struct kx_tile_key {
    int refs;
    float a, b, c, d;
    int id;
    kx_colorspace *cs;
};

// Takes no reference to cs. A key on the stack merely borrows it for a lookup, while one meant for
// the store must be given a reference that kx_tile_drop_key can release.
kx_tile_key key_for(const kx::Tiling &tiling, kx_colorspace *cs)
{
    return {1, tiling.ctm.a, tiling.ctm.b, tiling.ctm.c, tiling.ctm.d, tiling.id, cs};
}

kx_tile_key &as_key(void *key)
{
    return *static_cast<kx_tile_key *>(key);
}

// Hashes the same fields that kx_tile_cmp_key compares. A field added to one must be added to the
// other, or equal keys could hash apart.
int kx_tile_make_hash_key(kx_context *, kx_store_hash *hash, void *opaque)
{
    const kx_tile_key &key = as_key(opaque);
    return kx::fill_store_hash(hash, key.id, key.a, key.b, key.c, key.d, key.cs);
}

void *kx_tile_keep_key(kx_context *ctx, void *key)
{
    return kx::keep_counted(ctx, &as_key(key));
}

void kx_tile_drop_key(kx_context *ctx, void *key)
{
    if (!kx::drop_counted(ctx, &as_key(key)))
        return;
    // Reached only with the last reference; cs is read from the key, so it has to go before the
    // key is freed.
    kx_drop_colorspace_store_key(ctx, as_key(key).cs);
    kx_free(ctx, key);
}

// Returns 0 for equal keys and 1 for different ones, without any ordering. The matrix must match
// exactly: scales of 1 and 1.001 are separate cells.
int kx_tile_cmp_key(kx_context *, void *first, void *second)
{
    const auto fields = [](const kx_tile_key &key) { return std::tie(key.id, key.a, key.b, key.c, key.d, key.cs); };
    return fields(as_key(first)) != fields(as_key(second));
}

void kx_tile_format_key(kx_context *, char *text, size_t size, void *opaque)
{
    const kx_tile_key &key = as_key(opaque);
    kx_snprintf(text, size, "(tile id=%x, ctm=%g %g %g %g, cs=%zx)", key.id, key.a, key.b, key.c, key.d,
                reinterpret_cast<size_t>(key.cs));
}

constexpr kx_store_type kx_tile_cache_type{kx_tile_make_hash_key, kx_tile_keep_key,   kx_tile_drop_key,
                                           kx_tile_cmp_key,       kx_tile_format_key, nullptr};

void kx_drop_tile_record(kx_context *ctx, kx_storable *storable)
{
    // The cast relies on the storable being the first member of the record.
    auto *record = reinterpret_cast<kx_tile_record *>(storable);
    kx_drop_pixmap(ctx, record->dest);
    kx_drop_pixmap(ctx, record->shape);
    kx_drop_pixmap(ctx, record->group_alpha);
    kx::destroy(ctx, record);
}

// A record may have more than the target needs, but not less: one with a shape suits a target
// without, while one without a shape fails a target that has one.
bool suits(const kx_tile_record &record, const kx_draw_state &target)
{
    return record.dest->seps == target.dest->seps && record.dest->s == target.dest->s &&
           (record.shape || !target.shape) && (record.group_alpha || !target.group_alpha);
}

void store(kx_context *ctx, const kx_draw_state &tile)
{
    const kx::Ref record{ctx, kx::make<kx_tile_record>(ctx, kx_storable{1, kx_drop_tile_record})};
    // The record takes references of its own, so the tile state can drop its pixmaps as usual
    // afterwards.
    record->dest = kx_keep_pixmap(ctx, tile.dest);
    record->shape = kx_keep_pixmap(ctx, tile.shape);
    record->group_alpha = kx_keep_pixmap(ctx, tile.group_alpha);
    const size_t size = sizeof(kx_tile_key) + sizeof(kx_tile_record) + kx_pixmap_size(ctx, tile.dest) +
                        kx_pixmap_size(ctx, tile.shape) + kx_pixmap_size(ctx, tile.group_alpha);

    auto *key = kx::make<kx_tile_key>(ctx);
    *key = key_for(tile.tiling, kx_keep_colorspace_store_key(ctx, tile.dest->colorspace));
    void *from_other_thread = kx_store_item(ctx, key, record.get(), size, &kx_tile_cache_type);
    // The store may hand back a record already filed under this key. It is not needed here, so its
    // reference is dropped; null is accepted.
    kx_drop_tile(ctx, static_cast<kx_tile_record *>(from_other_thread));
    // Gives up the reference the key was made with.
    kx_tile_drop_key(ctx, key);
}

} // namespace

// The caller owns the record that is returned, and has to draw the cell itself when it gets null.
kx_tile_record *kx_find_tile(kx_context *ctx, const kx::Tiling &tiling, const kx_draw_state &target)
{
    kx_tile_key key = key_for(tiling, target.dest->colorspace);
    kx::Ref record{ctx,
                   static_cast<kx_tile_record *>(kx_find_item(ctx, kx_drop_tile_record, &key, &kx_tile_cache_type))};
    if (!record || suits(*record, target))
        return record.release();

    // Make way for the cell that is about to be drawn.
    kx_remove_item(ctx, kx_drop_tile_record, &key, &kx_tile_cache_type);
    return nullptr;
}

// Reports nothing to the caller: a cell that was not stored simply is not found next time.
void kx_store_tile(kx_context *ctx, const kx_draw_state &tile)
{
    kx::attempt_cleanup(ctx, [&] { store(ctx, tile); });
}

void kx_drop_tile(kx_context *ctx, kx_tile_record *record)
{
    if (record)
        kx_drop_storable(ctx, &record->storable);
}

// Removes the cells of a pattern under every matrix and colour space, since only the id is
// compared. An id of 0 removes nothing.
void kx_drop_tiles_of_id(kx_context *ctx, int id)
{
    const auto has_id = [](kx_context *, void *wanted, void *key) -> int {
        return as_key(key).id == *static_cast<const int *>(wanted);
    };
    if (id != 0)
        kx_filter_store(ctx, has_id, &id, &kx_tile_cache_type);
}
