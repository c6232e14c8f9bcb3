// The types of this layer that a kx::Ref can own.
#pragma once

#include "graphics/refs.h"
#include "kelvo/display_list.h"
#include "kelvo/document.h"
#include "kelvo/stext.h"
#include "kelvo/writer.h"

// The counted types name a keep and a drop function. The document writer and the text page at the
// end name only a drop, so each has a single owner that passes it on by moving.
KX_COUNTED_BY(kx_annot, kx_keep_annot, kx_drop_annot)
KX_COUNTED_BY(kx_device, kx_keep_device, kx_drop_device)
KX_COUNTED_BY(kx_display_list, kx_keep_display_list, kx_drop_display_list)
KX_COUNTED_BY(kx_document, kx_keep_document, kx_drop_document)
KX_COUNTED_BY(kx_link, kx_keep_link, kx_drop_link)
KX_COUNTED_BY(kx_outline, kx_keep_outline, kx_drop_outline)
KX_COUNTED_BY(kx_page, kx_keep_page, kx_drop_page)
KX_DROPPED_BY(kx_document_writer, kx_drop_document_writer)
KX_DROPPED_BY(kx_stext_page, kx_drop_stext_page)
