// The three forms of a path, and stepping through any of them.
#pragma once

#include "kelvo/path.h"
#include "runtime/memory.h"
#include "runtime/ref.h"
#include "support/ascii.h"

#include <algorithm>
#include <span>

/// A command is stored as its letter, in lower case when it also closes the subpath.
enum class kx_path_command : uint8_t {
    move = 'M',
    line = 'L',
    horizontal = 'H', ///< A line that stores only x.
    vertical = 'I',   ///< A line that stores only y.
    dot = 'D',        ///< A line of no length, right after a move.
    curve = 'C',
    curve_v = 'V', ///< A curve whose first control point is its start.
    curve_y = 'Y', ///< A curve whose second control point is its end.
    quadratic = 'Q',
    rectangle = 'R', ///< A whole closed subpath; it has no lower-case form.
};

namespace kx {

enum class PathPacking : uint8_t { unpacked, flat, open };

} // namespace kx

// Packed paths lie among the four-byte words of a display list, so no form may need a wider alignment.
#pragma pack(push, 4)

/// What all forms begin with.
struct kx_path {
    int8_t flat_refs = 1; ///< Never changes: a flat path owns nothing, and the other forms have a wider count.
    kx::PathPacking packing = kx::PathPacking::unpacked;
};

namespace kx {

/// A small path in one block: this header, the coordinates, the commands.
struct FlatPath : kx_path {
    uint8_t coordinate_count;
    uint8_t command_count;
};

template <class T>
struct PathArray {
    int size;
    int capacity;
    T *items;

    std::span<T> view() const { return {items, static_cast<size_t>(size)}; }
    void push(T item) { items[size++] = item; }

    void set_capacity(kx_context *ctx, int64_t count)
    {
        if (!std::in_range<int>(count))
            throw_size_overflow(ctx);
        items = static_cast<T *>(kx_resize_array(ctx, items, static_cast<size_t>(count), sizeof(T)));
        capacity = static_cast<int>(count);
    }

    void make_room(kx_context *ctx, int count)
    {
        constexpr int64_t least = 32;
        if (count > capacity - size) [[unlikely]]
            set_capacity(ctx, std::max(least, 2 * int64_t{capacity}));
    }

    void assign(kx_context *ctx, std::span<const T> source)
    {
        set_capacity(ctx, std::ssize(source));
        std::ranges::copy(source, items);
        size = capacity;
    }
};

struct PathCursor {
    kx_point current;
    kx_point subpath_start;
};

/// A path with arrays of its own: unpacked on the heap, or open-packed in a container's memory.
struct FullPath : kx_path {
    int refs = 1;
    PathArray<uint8_t> commands;
    PathArray<float> coordinates;
    PathCursor cursor;
};

static_assert(sizeof(FlatPath) == 4 && alignof(FullPath) == 4);

} // namespace kx

#pragma pack(pop)

namespace kx {

/// The contents of a path of any form.
struct PathView {
    std::span<const uint8_t> commands;
    std::span<const float> coordinates;
};

inline PathView view_of(const kx_path &path)
{
    if (path.packing == PathPacking::flat) {
        const auto &flat = static_cast<const FlatPath &>(path);
        const auto *coordinates = reinterpret_cast<const float *>(&flat + 1);
        const auto *commands = reinterpret_cast<const uint8_t *>(coordinates + flat.coordinate_count);
        return {{commands, flat.command_count}, {coordinates, flat.coordinate_count}};
    }
    if (path.packing != PathPacking::unpacked && path.packing != PathPacking::open)
        return {};
    const auto &full = static_cast<const FullPath &>(path);
    return {full.commands.view(), full.coordinates.view()};
}

/// The record of a path that is about to change. Throws `if_packed` for a packed path, and for a shared one.
inline FullPath &changeable(kx_context *ctx, kx_path *path, const char *if_packed)
{
    if (path->packing != PathPacking::unpacked)
        kx_throw(ctx, KX_ERROR_GENERIC, "%s", if_packed);
    auto &full = static_cast<FullPath &>(*path);
    if (read_count(ctx, full.refs) != 1)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot modify shared paths");
    return full;
}

/// Empties an unpacked path for another use, keeping its memory. Answers false for one that is shared.
bool try_clear_path(kx_context *ctx, kx_path &path);

constexpr int coordinate_count(kx_path_command command)
{
    switch (command) {
        using enum kx_path_command;
    case horizontal:
    case vertical:
        return 1;
    case move:
    case line:
        return 2;
    case curve_v:
    case curve_y:
    case quadratic:
    case rectangle:
        return 4;
    case curve:
        return 6;
    default:
        return 0;
    }
}

/// One command with the points that its stored coordinates leave out.
struct PathSegment {
    kx_path_command command;
    bool closes;
    const float *coordinates;
    kx_point from;
    kx_point to; ///< For a rectangle, its first corner.
};

inline kx_point end_point(kx_path_command command, const float *coordinates, kx_point from)
{
    switch (command) {
        using enum kx_path_command;
    case horizontal:
        return {coordinates[0], from.y};
    case vertical:
        return {from.x, coordinates[0]};
    case move:
    case line:
    case rectangle:
        return {coordinates[0], coordinates[1]};
    case curve_v:
    case curve_y:
    case quadratic:
        return {coordinates[2], coordinates[3]};
    case curve:
        return {coordinates[4], coordinates[5]};
    default:
        return from;
    }
}

/// Calls `visit` with each PathSegment, and returns where the path ends.
PathCursor for_each_segment(PathView path, auto visit)
{
    PathCursor cursor{};
    const float *coordinates = path.coordinates.data();
    for (const uint8_t letter : path.commands) {
        const auto command = static_cast<kx_path_command>(to_upper(letter));
        const PathSegment segment{command, is_lower(letter), coordinates, cursor.current,
                                  end_point(command, coordinates, cursor.current)};
        visit(segment);

        coordinates += coordinate_count(command);
        if (command == kx_path_command::move || command == kx_path_command::rectangle)
            cursor.subpath_start = segment.to;
        cursor.current = segment.closes ? cursor.subpath_start : segment.to;
    }
    return cursor;
}

} // namespace kx
