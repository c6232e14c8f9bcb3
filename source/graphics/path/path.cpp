// The life of a path: making, sharing, copying and packing.
#include "graphics/path/path.h"

#include "graphics/refs.h"

using kx::FlatPath;
using kx::FullPath;
using kx::PathPacking;
using kx::PathView;

namespace {

// Valid for unpacked and open paths; a flat one has no such fields behind its header. The const
// goes because keeping and dropping change the count.
FullPath &full_form(const kx_path *path)
{
    return static_cast<FullPath &>(*const_cast<kx_path *>(path));
}

void free_arrays(kx_context *ctx, const FullPath &path)
{
    kx_free(ctx, path.commands.items);
    kx_free(ctx, path.coordinates.items);
}

void copy_arrays(kx_context *ctx, FullPath &path, PathView source)
{
    // Each array gets exactly the capacity it needs. If the second copy throws, the path still
    // owns the first, so the caller must free it.
    path.coordinates.assign(ctx, source.coordinates);
    path.commands.assign(ctx, source.commands);
}

bool is_known(PathPacking packing)
{
    // Relies on open being the last value of the enum.
    return packing <= PathPacking::open;
}

bool can_be_flat(PathView path)
{
    // FlatPath keeps each count in one byte. A move and 127 lines make 128 commands but 256
    // coordinates, one too many.
    return path.commands.size() <= UINT8_MAX && path.coordinates.size() <= UINT8_MAX;
}

size_t flat_size(PathView path)
{
    // A triangle stored as M L l takes 4 + 6 * 4 + 3 = 31 bytes.
    return sizeof(FlatPath) + path.coordinates.size_bytes() + path.commands.size_bytes();
}

void pack_flat(unsigned char *pack, PathView source)
{
    auto *flat = new (pack) FlatPath{{.packing = PathPacking::flat},
                                     static_cast<uint8_t>(source.coordinates.size()),
                                     static_cast<uint8_t>(source.commands.size())};
    // The coordinates go before the commands, so that the floats stay aligned to four bytes
    // whatever the number of commands.
    float *coordinates_end = std::ranges::copy(source.coordinates, reinterpret_cast<float *>(flat + 1)).out;
    std::ranges::copy(source.commands, reinterpret_cast<uint8_t *>(coordinates_end));
}

void pack_open(kx_context *ctx, unsigned char *pack, PathView source)
{
    FullPath open{{.packing = PathPacking::open}};
    kx::Defer undo{[&] { free_arrays(ctx, open); }};
    copy_arrays(ctx, open, source);
    // From here the block at pack owns the arrays, as the next line copies just their pointers;
    // freeing them here would leave it dangling.
    undo.dismiss();
    new (pack) FullPath{open};
}

} // namespace

kx_path *kx_new_path(kx_context *ctx)
{
    return kx::make<FullPath>(ctx);
}

kx_path *kx_keep_path(kx_context *ctx, const kx_path *path)
{
    // A flat path is not counted, so it lasts only as long as the memory it lies in.
    if (!path || path->packing == PathPacking::flat)
        return const_cast<kx_path *>(path);
    FullPath &full = full_form(path);
    // A path about to be shared can't grow while it is shared, so its spare capacity is given
    // back.
    if (full.packing == PathPacking::unpacked && kx::read_count(ctx, full.refs) == 1)
        kx_trim_path(ctx, &full);
    return kx::keep_counted(ctx, &full);
}

void kx_drop_path(kx_context *ctx, const kx_path *path)
{
    if (!path || path->packing == PathPacking::flat)
        return;
    FullPath &full = full_form(path);
    if (!kx::drop_counted(ctx, &full))
        return;
    free_arrays(ctx, full);
    // The record of an open path lies in its container's memory, so only its arrays are freed.
    if (full.packing == PathPacking::unpacked)
        kx::destroy(ctx, &full);
}

kx_path *kx_clone_path(kx_context *ctx, const kx_path *path)
{
    if (!path)
        return nullptr;
    // view_of gives an empty view for an unknown form, which would otherwise become an empty
    // clone.
    if (!is_known(path->packing))
        kx_throw(ctx, KX_ERROR_GENERIC, "Unknown packing method found in path");

    const PathView source = kx::view_of(*path);
    kx::Ref clone{ctx, kx::make<FullPath>(ctx)};
    copy_arrays(ctx, *clone, source);
    // Neither packed form remembers where the path ended.
    clone->cursor = kx::for_each_segment(source, [](const kx::PathSegment &) {});
    return clone.release();
}

bool kx::try_clear_path(kx_context *ctx, kx_path &path)
{
    FullPath &full = full_form(&path);
    // The path must not be flat, since the count would be read from beyond its header.
    if (read_count(ctx, full.refs) != 1)
        return false;
    full.commands.size = full.coordinates.size = 0;
    full.cursor = {};
    return true;
}

void kx_trim_path(kx_context *ctx, kx_path *path)
{
    if (path->packing != PathPacking::unpacked)
        kx_throw(ctx, KX_ERROR_GENERIC, "Can't trim a packed path");
    FullPath &full = full_form(path);
    if (full.commands.capacity > full.commands.size)
        full.commands.set_capacity(ctx, full.commands.size);
    if (full.coordinates.capacity > full.coordinates.size)
        full.coordinates.set_capacity(ctx, full.coordinates.size);
}

kx_point kx_currentpoint(kx_context *, const kx_path *path)
{
    // Packed paths report (0, 0), as they keep no cursor.
    return path->packing == PathPacking::unpacked ? full_form(path).cursor.current : kx_point{};
}

size_t kx_packed_path_size(const kx_path *path)
{
    if (!is_known(path->packing))
        return 0;
    const PathView view = kx::view_of(*path);
    // An open path may be small enough to be flat, if it was packed with too little room, but it
    // still occupies a FullPath.
    return path->packing != PathPacking::open && can_be_flat(view) ? flat_size(view) : sizeof(FullPath);
}

// Returns the bytes used. With a null pack it writes nothing and just measures, but still throws
// if room is too small.
size_t kx_pack_path(kx_context *ctx, unsigned char *pack, size_t room, const kx_path *path)
{
    if (path->packing != PathPacking::unpacked)
        kx_throw(ctx, KX_ERROR_GENERIC, "Can't repack a packed path");

    const PathView source = kx::view_of(*path);
    // A small path that does not fit flat can still go open, as its arrays then stay on the heap.
    if (can_be_flat(source) && flat_size(source) <= room) {
        if (pack)
            pack_flat(pack, source);
        return flat_size(source);
    }
    if (room < sizeof(FullPath))
        kx_throw(ctx, KX_ERROR_GENERIC, "Can't pack a path that small!");
    if (pack)
        pack_open(ctx, pack, source);
    return sizeof(FullPath);
}
