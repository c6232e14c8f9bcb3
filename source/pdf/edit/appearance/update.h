// Choosing the appearance stream that an annotation is drawn from, and making one when that is needed.
#pragma once

#include "kelvo/pdf/types.h"

/// Brings an annotation that is being loaded up to date. An appearance that cannot be made is only a warning.
void pdf_prepare_annot_appearance(kx_context *ctx, pdf_annot *annot);
