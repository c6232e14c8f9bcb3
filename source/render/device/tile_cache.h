// The rendered cells of patterns, kept in the store by the pattern's id, its scale and rotation, and the colour space.
#pragma once

#include "render/device/state.h"

/// Its pixmaps never change, since other threads may be stamping them.
struct kx_tile_record {
    kx_storable storable;
    kx_pixmap *dest;
    kx_pixmap *shape;       ///< May be null.
    kx_pixmap *group_alpha; ///< May be null.
};

/// A reference to a cell that can be stamped into the pixmaps of `target`, or null.
kx_tile_record *kx_find_tile(kx_context *ctx, const kx::Tiling &tiling, const kx_draw_state &target);

/// Stores the cell that has been drawn in a tile state. Without memory it goes uncached.
void kx_store_tile(kx_context *ctx, const kx_draw_state &tile);

/// Accepts null.
void kx_drop_tile(kx_context *ctx, kx_tile_record *record);

/// Removes the cells of a tile id from the store, for the owner of the id to call when it goes: nothing would look them
/// up again, and the store would hold them until they were evicted.
void kx_drop_tiles_of_id(kx_context *ctx, int id);

KX_DROPPED_BY(kx_tile_record, kx_drop_tile)
