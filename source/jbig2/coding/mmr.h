// Bitmaps in the two-dimensional fax coding of ITU-T T.6 (T.88, 6.2.6).
#pragma once

#include "jbig2/bitmap.h"

/// Decodes into a white bitmap. Rows that the data does not reach stay white.
bool jbig2_mmr_decode_region(const kx::jbig2::Host &host, kx::Bytes data, Jbig2Bitmap &bitmap);

/// The same for one of several bitmaps in a row: `data` is left at the start of the next.
bool jbig2_mmr_decode_plane(const kx::jbig2::Host &host, kx::Bytes &data, Jbig2Bitmap &bitmap);
