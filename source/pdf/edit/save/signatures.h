// Completing the signatures that wait for a save (ISO 32000-1, 12.8.1).
#pragma once

#include "pdf/edit/save/state.h"

/// Throws unless a save of this kind can complete every waiting signature.
void pdf_save_check_signatures(kx_context *ctx, const pdf_write_state &state);

/// Warns once when a full save would leave signatures that no longer cover the file. Incremental saves keep them whole.
void pdf_save_warn_of_signatures(kx_context *ctx, const pdf_write_state &state);

/// Makes each waiting signature print with room for its byte ranges and its digest.
void pdf_save_presize_byte_ranges(kx_context *ctx, const pdf_write_state &state);

/// Signs the file as far as it has been written, for the signatures of one section, whose objects `rows` locate.
void pdf_save_finish_signatures(kx_context *ctx, pdf_write_state &state, pdf_xref_section &section, pdf::XrefRows rows);
