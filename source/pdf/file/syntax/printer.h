// PDF syntax for code that writes into buffers.
#pragma once

#include "kelvo/buffer.h"
#include "kelvo/pdf/print.h"
#include "support/bytes.h"

#include <string_view>

namespace pdf {

/// How to encrypt strings, if at all: as part of the object `num`, `gen`.
struct Encryption {
    pdf_crypt *crypt = nullptr;
    int num = 0;
    int gen = 0;
};

/// Appends a name with its slash and its #xx escapes.
void append_name(kx_context *ctx, kx_buffer *buffer, std::string_view text);

/// Appends stream data in the ASCIIHex form: a line of lower-case digits for each 32 bytes, then the end mark.
void append_hex_data(kx_context *ctx, kx_buffer *buffer, kx::Bytes data);

/// Appends what pdf_print_encrypted_obj writes.
void append_obj(kx_context *ctx, kx_buffer *buffer, pdf_obj *obj, bool tight, Encryption encryption = {});

} // namespace pdf
