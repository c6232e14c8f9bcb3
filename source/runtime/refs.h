// The types of this layer that a kx::Ref can own.
#pragma once

#include "kelvo/archive.h"
#include "kelvo/band_writer.h"
#include "kelvo/buffer.h"
#include "kelvo/containers.h"
#include "kelvo/filter.h"
#include "kelvo/xml.h"
#include "runtime/ref.h"

// Generates the overloads through which kx::Ref and its helpers reach each type's own functions.
// Types under KX_DROPPED_BY get no kx_keep_ref here, so a Ref can own one, but kx::share has no
// overload for it.
KX_COUNTED_BY(kx_buffer, kx_keep_buffer, kx_drop_buffer)
KX_COUNTED_BY(kx_stream, kx_keep_stream, kx_drop_stream)
KX_COUNTED_BY(kx_jbig2_globals, kx_keep_jbig2_globals, kx_drop_jbig2_globals)
KX_DROPPED_BY(kx_output, kx_drop_output)
KX_DROPPED_BY(kx_band_writer, kx_drop_band_writer)
KX_DROPPED_BY(kx_hash_table, kx_drop_hash_table)
KX_DROPPED_BY(kx_pool, kx_drop_pool)
KX_DROPPED_BY(kx_xml_doc, kx_drop_xml)
KX_DROPPED_BY(kx_archive, kx_drop_archive)
KX_DROPPED_BY(kx_zip_writer, kx_drop_zip_writer)
