// The types of this layer that a kx::Ref can own. Documents, pages and annotations are dropped as their base records,
// once pdf/file/document.h, pdf/file/page/page.h or pdf/file/page/annot.h has defined them.
#pragma once

#include "document/refs.h"
#include "kelvo/pdf/cmap.h"
#include "kelvo/pdf/crypt.h"
#include "kelvo/pdf/font.h"
#include "kelvo/pdf/graft.h"
#include "kelvo/pdf/object.h"
#include "kelvo/pdf/processor.h"
#include "kelvo/pdf/resources.h"
#include "runtime/refs.h"

KX_COUNTED_BY(pdf_obj, pdf_keep_obj, pdf_drop_obj)
KX_COUNTED_BY(pdf_graft_map, pdf_keep_graft_map, pdf_drop_graft_map)
KX_COUNTED_BY(pdf_cmap, pdf_keep_cmap, pdf_drop_cmap)
KX_COUNTED_BY(pdf_font_desc, pdf_keep_font, pdf_drop_font)
KX_COUNTED_BY(pdf_function, pdf_keep_function, pdf_drop_function)
KX_COUNTED_BY(pdf_pattern, pdf_keep_pattern, pdf_drop_pattern)
KX_DROPPED_BY(pdf_crypt, pdf_drop_crypt)
KX_DROPPED_BY(pdf_processor, pdf_drop_processor)
