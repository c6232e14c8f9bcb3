// The input is a zip or tar archive. Its first entries are read, whole and as streams.
#include "harness.h"
#include "targets.h"

namespace kx::fuzz {
namespace {

constexpr int most_entries = 8;

void read_entry(kx_context *ctx, kx_archive *archive, const char *name)
{
    require(kx_has_archive_entry(ctx, archive, name), "an entry that is listed exists");
    tolerate(ctx, [&] { kx_drop_buffer(ctx, kx_read_archive_entry(ctx, archive, name)); });
    tolerate(ctx, [&] { drain(ctx, Ref{ctx, kx_open_archive_entry(ctx, archive, name)}.get()); });
}

} // namespace

void targets::archive(Bytes input)
{
    with_context([&](kx_context *ctx) {
        const Ref archive{ctx, kx_open_archive_with_stream(ctx, as_stream(ctx, input).get())};
        const int count = std::min(kx_count_archive_entries(ctx, archive.get()), most_entries);
        for (int index = 0; index < count; ++index)
            read_entry(ctx, archive.get(), kx_list_archive_entry(ctx, archive.get(), index));
    });
}

} // namespace kx::fuzz
