// The types of this layer that a kx::Ref can own.
#pragma once

#include "kelvo/bitmap.h"
#include "kelvo/colorspace.h"
#include "kelvo/font.h"
#include "kelvo/image.h"
#include "kelvo/path.h"
#include "kelvo/pixmap.h"
#include "kelvo/separation.h"
#include "kelvo/shade.h"
#include "kelvo/text.h"
#include "runtime/refs.h"

// A row gives a type, then the function that takes a reference and the one that gives it back; a
// mismatched pair would leak objects or free them early. The compressed buffer at the end names no
// function to keep it, just one to drop it. The rows take no semicolon.
KX_COUNTED_BY(kx_bitmap, kx_keep_bitmap, kx_drop_bitmap)
KX_COUNTED_BY(kx_colorspace, kx_keep_colorspace, kx_drop_colorspace)
KX_COUNTED_BY(kx_default_colorspaces, kx_keep_default_colorspaces, kx_drop_default_colorspaces)
KX_COUNTED_BY(kx_font, kx_keep_font, kx_drop_font)
KX_COUNTED_BY(kx_halftone, kx_keep_halftone, kx_drop_halftone)
KX_COUNTED_BY(kx_image, kx_keep_image, kx_drop_image)
KX_COUNTED_BY(kx_path, kx_keep_path, kx_drop_path)
KX_COUNTED_BY(kx_pixmap, kx_keep_pixmap, kx_drop_pixmap)
KX_COUNTED_BY(kx_separations, kx_keep_separations, kx_drop_separations)
KX_COUNTED_BY(kx_shade, kx_keep_shade, kx_drop_shade)
KX_COUNTED_BY(kx_stroke_state, kx_keep_stroke_state, kx_drop_stroke_state)
KX_COUNTED_BY(kx_text, kx_keep_text, kx_drop_text)
KX_DROPPED_BY(kx_compressed_buffer, kx_drop_compressed_buffer)
