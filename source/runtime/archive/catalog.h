// What zip and tar archives share: a list of entries that is read when the file is opened.
#pragma once

#include "runtime/map.h"
#include "runtime/refs.h"
#include "support/ascii.h"

namespace kx {

struct ArchiveEntry {
    char *name;
    int offset; // Of the entry's header.
    int size;
    int stored_size;
};

class CatalogArchive : public kx_archive {
public:
    /// An archive without entries, and with every slot but read_entry and open_entry.
    static Ref<CatalogArchive> create(kx_context *ctx, kx_stream *file, const char *format);
    static CatalogArchive &of(kx_archive *archive) { return *static_cast<CatalogArchive *>(archive); }

    /// Ignores the entry's own name and gives it a copy of `name`.
    void add(kx_context *ctx, std::string_view name, ArchiveEntry entry);

    /// Throws when there is no such entry.
    const ArchiveEntry &find(kx_context *ctx, const char *name) const;

private:
    struct CaselessName {
        std::string_view text;
        bool operator==(const CaselessName &other) const { return equal_ignoring_case(text, other.text); }
    };

    struct CaselessHash {
        size_t operator()(const CaselessName &name) const;
    };

    Array<ArchiveEntry> entries_;
    Table<CaselessName, size_t, CaselessHash> index_;
};

/// Whether the stream has these bytes at this place.
bool has_magic(kx_context *ctx, kx_stream *file, int64_t offset, std::string_view magic);

/// Reads up to `size` bytes into a new buffer, which grows with what really arrives.
Ref<kx_buffer> read_up_to(kx_context *ctx, kx_stream *file, size_t size);

} // namespace kx
