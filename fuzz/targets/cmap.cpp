// The input is the text of a CMap, and also the string that is decoded with it.
#include "pdf_harness.h"
#include "targets.h"

namespace kx::fuzz {

void targets::cmap(Bytes input)
{
    with_context([&](kx_context *ctx) {
        const Ref cmap{ctx, pdf_load_cmap(ctx, as_stream(ctx, input).get())};
        for (Bytes rest = input; !rest.empty();) {
            unsigned code = 0;
            const size_t length = pdf_decode_cmap(cmap.get(), rest.data(), rest.data() + rest.size(), &code);
            require(length > 0 && length <= rest.size(), "a code takes some of the bytes that are left");
            rest = rest.subspan(length);

            int values[PDF_CMAP_MAX_VALUES];
            pdf_lookup_cmap(cmap.get(), code);
            require(pdf_lookup_cmap_full(cmap.get(), code, values) <= PDF_CMAP_MAX_VALUES, "the values fit");
        }
    });
}

} // namespace kx::fuzz
