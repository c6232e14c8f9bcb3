// Turning a stream into the dictionary and the bytes that a file is to hold.
#pragma once

#include "pdf/edit/save/state.h"

namespace pdf {

struct EncodedStream {
    Obj dict; // The stream's own copy.
    kx::Ref<kx_buffer> data;
    bool is_verbatim = false; // The data is what pdf_load_raw_stream_number gives.
};

/// A stream of the document: decoded, deflated and made hexadecimal as the options say, and encrypted.
EncodedStream encode_stream(kx_context *ctx, const pdf_write_state &state, int num, int gen);

/// The same for a stream without filters that the save itself has made. Its generation is 0.
EncodedStream encode_new_stream(kx_context *ctx, const pdf_write_state &state, int num, EncodedStream stream);

} // namespace pdf
