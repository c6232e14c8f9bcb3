// Links between the profiles of two colour spaces, shared through the store.
#pragma once

#include "kelvo/color_engine.h"
#include "runtime/ref.h"

namespace kx {

/// The pixels that a link is to convert.
struct LinkFormat {
    int depth; ///< Bytes per sample.
    int src_extras = 0;
    int dst_extras = 0;
    bool copy_spots = false;
};

} // namespace kx

/// A new reference to the link from the first profile among `ss` and its bases to the first among `ds` and its bases.
/// `proof` and `params` may be null.
kx_icc_link *kx_icc_link_for_pair(kx_context *ctx, const kx_colorspace *ds, const kx_colorspace *ss,
                                  const kx_colorspace *proof, const kx_color_params *params, kx::LinkFormat format);

void kx_drop_icc_link(kx_context *ctx, kx_icc_link *link);
KX_DROPPED_BY(kx_icc_link, kx_drop_icc_link)
