// The input is a chain of filters and the data to decode. Each filter takes eight bytes: its kind (the top bit says
// that another filter follows), a byte of flags, two small numbers and a 32-bit width.
#include "harness.h"
#include "targets.h"

#include <array>

namespace kx::fuzz {
namespace {

constexpr int longest_chain = 3;
constexpr uint8_t another_follows = 0x80;

// The numbers are in seeds.py too.
enum class Kind {
    hex,
    base85,
    run_length,
    flate,
    lzw,
    predictor,
    fax,
    dct,
    arc4,
    aes,
    log16,
    log24,
    log32,
    thunder,
    range,
    count
};

struct Filter {
    explicit Filter(ByteCursor &cursor)
        : code{cursor.byte()}, flags{cursor.byte()}, first{cursor.be<int8_t>()}, second{cursor.be<int8_t>()},
          width{cursor.be<int32_t>()}
    {
    }

    Kind kind() const { return static_cast<Kind>((code & ~another_follows) % static_cast<int>(Kind::count)); }
    bool flag(int bit) const { return flags >> bit & 1; }

    uint8_t code, flags;
    int first, second, width;
};

kx_stream *open_filter(kx_context *ctx, kx_stream *chain, const Filter &filter)
{
    static constexpr std::array<unsigned char, 32> key{1, 2, 3};
    const size_t key_length = 1 + filter.flags % key.size();
    switch (filter.kind()) {
    case Kind::hex:
        return kx_open_ahxd(ctx, chain);
    case Kind::base85:
        return kx_open_a85d(ctx, chain);
    case Kind::run_length:
        return kx_open_rld(ctx, chain);
    case Kind::flate:
        return kx_open_flated(ctx, chain, filter.flag(0) ? -15 : 15);
    case Kind::lzw:
        return kx_open_lzwd(ctx, chain, filter.flag(0), filter.first, filter.flag(1), filter.flag(2));
    case Kind::predictor:
        return kx_open_predict(ctx, chain, filter.flags, filter.width, filter.first, filter.second);
    case Kind::fax:
        return kx_open_faxd(ctx, chain, filter.first, filter.flag(0), filter.flag(1), filter.width, filter.second,
                            filter.flag(2), filter.flag(3));
    case Kind::dct:
        return kx_open_dctd(ctx, chain, filter.first, filter.flags % 4, nullptr);
    case Kind::arc4:
        return kx_open_arc4(ctx, chain, key.data(), key_length);
    case Kind::aes:
        return kx_open_aesd(ctx, chain, key.data(), key_length);
    case Kind::log16:
        return kx_open_sgilog16(ctx, chain, filter.width);
    case Kind::log24:
        return kx_open_sgilog24(ctx, chain, filter.width);
    case Kind::log32:
        return kx_open_sgilog32(ctx, chain, filter.width);
    case Kind::thunder:
        return kx_open_thunder(ctx, chain, filter.width);
    default:
        return (filter.flag(0) ? kx_open_pdf_stream : kx_open_null)(ctx, chain, filter.width, filter.first);
    }
}

Bytes data_after_filters(Bytes input)
{
    ByteCursor cursor{input};
    for (int count = 1; (Filter{cursor}.code & another_follows) && count < longest_chain;)
        ++count;
    return cursor.rest();
}

} // namespace

void targets::filters(Bytes input)
{
    with_context([&](kx_context *ctx) {
        const Bytes data = data_after_filters(input);
        auto stream = as_stream(ctx, data);
        for (ByteCursor cursor{input.first(input.size() - data.size())}; !cursor.at_end();)
            stream = Ref{ctx, open_filter(ctx, stream.get(), Filter{cursor})};
        drain(ctx, stream.get());
    });
}

} // namespace kx::fuzz
