// The two procedures that decode a bitmap pixel by pixel: generic (T.88, 6.2) and refinement (T.88, 6.3).
#pragma once

#include "jbig2/coding/mq.h"
#include "jbig2/segment.h"

namespace kx::jbig2 {

/// Where an adaptive template pixel lies, relative to the pixel being decoded.
struct Offset {
    int x = 0, y = 0;

    bool operator==(const Offset &) const = default;
    bool is_decoded_earlier() const { return y < 0 || (y == 0 && x < 0); }
};

inline void read_offsets(ByteCursor &data, std::span<Offset> offsets)
{
    for (Offset &offset : offsets)
        offset = {data.be<int8_t>(), data.be<int8_t>()};
}

} // namespace kx::jbig2

/// With the contexts, which carry over from one bitmap to the next.
struct Jbig2GenericParams {
    int template_number = 0;
    bool typical_prediction = false;
    std::array<kx::jbig2::Offset, 4> adaptive;
    const Jbig2Bitmap *skip = nullptr; // Pixels that are black here are not coded.
    kx::jbig2::List<kx::jbig2::MqContext> contexts;

    /// The adaptive pixels where the standard suggests them.
    static Jbig2GenericParams nominal(int template_number);

    std::span<kx::jbig2::Offset> used_offsets() { return std::span{adaptive}.first(template_number == 0 ? 4 : 1); }
    bool allocate_contexts(kx::jbig2::Heap heap);
};

struct Jbig2RefineParams {
    int template_number = 0;
    bool typical_prediction = false;
    std::array<kx::jbig2::Offset, 2> adaptive; // In the region and in the reference.
    std::array<kx::jbig2::MqContext, 1 << 13> contexts{};

    std::span<kx::jbig2::Offset> used_offsets() { return std::span{adaptive}.first(template_number == 0 ? 2 : 0); }
};

/// Both decode into a white bitmap.
bool jbig2_generic_region_decode(const kx::jbig2::Host &host, Jbig2GenericParams &params, Jbig2MqDecoder &decoder,
                                 Jbig2Bitmap &bitmap);

/// The reference's origin lies at (dx, dy) of the bitmap.
bool jbig2_refine_region_decode(const kx::jbig2::Host &host, Jbig2RefineParams &params, Jbig2MqDecoder &decoder,
                                Jbig2Bitmap &bitmap, const Jbig2Bitmap &reference, int64_t dx, int64_t dy);
