// Sources and readers for the tests of streams, filters and outputs.
#pragma once

#include "helpers/files.h"
#include "helpers/fixture.h"
#include "runtime/buffer.h"
#include "runtime/io/stream.h"

#include <random>

namespace kx::test {

using namespace std::string_literals;

/// Bytes from a fixed seed, each below `variety`.
inline std::string random_bytes(size_t size, unsigned variety = 256, unsigned seed = 1)
{
    std::mt19937 random{seed};
    std::string bytes(size, '\0');
    std::ranges::generate(bytes, [&] { return static_cast<char>(random() % variety); });
    return bytes;
}

/// Packs a text of "0" and "1", the highest bit first, and fills the last byte with zeros.
inline std::string pack_bits(std::string_view bits)
{
    std::string bytes((bits.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i)
        bytes[i / 8] |= static_cast<char>((bits[i] == '1') << (7 - i % 8));
    return bytes;
}

class StreamFixture : public ContextTest {
protected:
    Ref<kx_stream> source(std::string_view data) { return own(kx_open_buffer(ctx, buffer_of(data).get())); }

    /// A host's stream that delivers `step` bytes at a time, and throws once, with `error`, on reaching `stall_at`.
    Ref<kx_stream> trickle(std::string data, size_t step, size_t stall_at = SIZE_MAX, int error = KX_ERROR_NOT_YET)
    {
        const auto drop = [](kx_context *, void *state) { delete static_cast<Trickle *>(state); };
        return own(kx_new_stream(ctx, new Trickle{std::move(data), step, stall_at, error}, Trickle::next, drop));
    }

    /// A filter over a chain that nothing else holds.
    template <class... Parameters>
    Ref<kx_stream> filter(kx_stream *(*open)(kx_context *, kx_stream *, Parameters...), const Ref<kx_stream> &chain,
                          std::type_identity_t<Parameters>... arguments)
    {
        return own(open(ctx, chain.get(), arguments...));
    }

    std::string read_all(const Ref<kx_stream> &stream)
    {
        return std::string{text_of(own(kx_read_all(ctx, stream.get(), 0)).get())};
    }

    std::string read(const Ref<kx_stream> &stream, size_t count)
    {
        std::string bytes(count, '\0');
        bytes.resize(kx_read(ctx, stream.get(), reinterpret_cast<uint8_t *>(bytes.data()), count));
        return bytes;
    }

    /// Asks again whenever the data is not there yet.
    std::string read_bytewise(const Ref<kx_stream> &stream)
    {
        std::string bytes;
        const auto read_on = [&] {
            for (int c; (c = kx_stream_read_byte(ctx, stream.get())) != EOF;)
                bytes += static_cast<char>(c);
        };
        while (attempt(ctx, read_on))
            continue;
        return bytes;
    }

    struct Outcome {
        std::string data, messages;
    };

    Outcome read_with_messages(const Ref<kx_stream> &stream)
    {
        Outcome outcome;
        outcome.messages = messages_of([&] { outcome.data = read_all(stream); });
        return outcome;
    }

private:
    struct Trickle {
        std::string data;
        size_t step, stall_at;
        int error;

        static int next(kx_context *ctx, kx_stream *stream, size_t)
        {
            auto &self = *static_cast<Trickle *>(stream->state);
            const auto position = static_cast<size_t>(stream->pos);
            if (position >= self.stall_at) {
                self.stall_at = SIZE_MAX;
                kx_throw(ctx, self.error, "stalled");
            }
            return deliver(stream, as_bytes(std::string_view{self.data}.substr(position, self.step)));
        }
    };
};

} // namespace kx::test
