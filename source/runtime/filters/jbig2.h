// What code that caches JBIG2 globals needs to know of them.
#pragma once

#include "kelvo/store.h"

/// Frees a kx_jbig2_globals, and so names that kind of value in the store.
void kx_drop_jbig2_globals_imp(kx_context *ctx, kx_storable *storable);
