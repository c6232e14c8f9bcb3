// The input is a JBIG2 file; or else a 16-bit length, that many bytes of global segments, and a stream as in PDF.
#include "jbig2/jbig2.h"
#include "harness.h"
#include "targets.h"

namespace kx::fuzz {
namespace {

constexpr uint8_t file_signature = 0x97;

struct Hooks : Jbig2MemoryHooks {
    static void *resize(const Jbig2MemoryHooks *hooks, void *block, size_t size)
    {
        return Memory::resize(static_cast<const Hooks *>(hooks)->memory, block, size);
    }

    Memory *memory;
};

void decode_file(Bytes file)
{
    Memory memory;
    const Hooks hooks{
        {
            .alloc = [](const Jbig2MemoryHooks *self, size_t size) { return Hooks::resize(self, nullptr, size); },
            .free = [](const Jbig2MemoryHooks *self, void *block) { Hooks::resize(self, block, 0); },
        },
        &memory};
    const Jbig2MessageFunc ignore = [](void *, const char *, Jbig2MessageLevel, int32_t) {};
    Jbig2Context *decoder = jbig2_context_create(&hooks, JBIG2_STANDALONE_FILE, nullptr, ignore, nullptr);

    const size_t half = file.size() / 2;
    for (const Bytes piece : {file.first(half), file.subspan(half)})
        jbig2_feed_data(decoder, piece.data(), piece.size());
    jbig2_finish_page(decoder);
    while (const Jbig2Bitmap *page = jbig2_take_page(decoder))
        jbig2_hand_back_page(decoder, page);
    jbig2_context_destroy(decoder);
}

void decode_embedded(kx_context *ctx, Bytes input)
{
    ByteCursor cursor{input};
    const Bytes shared = cursor.take(cursor.be<uint16_t>());
    const auto segments = as_stream(ctx, cursor.rest());
    kx_jbig2_globals *globals = shared.empty() ? nullptr : kx_load_jbig2_globals(ctx, as_buffer(ctx, shared).get());
    drain(ctx, Ref{ctx, kx_open_jbig2d(ctx, segments.get(), globals)}.get());
}

} // namespace

void targets::jbig2(Bytes input)
{
    if (!input.empty() && input.front() == file_signature)
        decode_file(input);
    else
        with_context([&](kx_context *ctx) { decode_embedded(ctx, input); });
}

} // namespace kx::fuzz
