// Reading triangle and patch meshes (ISO 32000-1, 8.7.4.5.5 to 8.7.4.5.8). What the data ends inside is not drawn.
#include "graphics/shade/triangles.h"
#include "kelvo/compressed_buffer.h"
#include "runtime/error.h"
#include "runtime/refs.h"
#include "runtime/vector.h"

namespace kx {
namespace {

// read_bits returns 32 bits. Its 64-bit buffer has room for these and the up to 7 bits left from
// the last byte.
constexpr int max_field_bits = 32;

// Takes fields of any width from the stream, high bit first. Past the end of the data the bits
// read as ones, and finish_record reports it, so a caller must ask before it uses a record. The
// sink and the shading are held by reference and must outlive the reader.
class MeshReader {
public:
    // With a function, a colour in the data is a single parameter instead of the components of the
    // colour space.
    MeshReader(const TriangleSink &sink, const kx_shade &shade)
        : sink_{sink}, layout_{shade.u.mesh}, components_{shade.use_function > 0
                                                              ? 1
                                                              : kx_colorspace_n(sink.ctx, shade.colorspace)},
          stream_{sink.ctx, kx_open_compressed_buffer(sink.ctx, shade.mesh_data)}
    {
    }

    int components() const { return components_; }

    uint32_t read_flag() { return read_bits(layout_.bits_per_flag); }

    kx_point read_point()
    {
        const float x = read_value(layout_.bits_per_coordinate, layout_.x_min, layout_.x_max);
        const float y = read_value(layout_.bits_per_coordinate, layout_.y_min, layout_.y_max);
        return sink_.to_device({x, y});
    }

    void read_color(float *color)
    {
        for (int i = 0; i < components_; ++i)
            color[i] = read_value(layout_.bits_per_component, layout_.c_min[i], layout_.c_max[i]);
    }

    /// Skips the padding after a vertex or patch, and answers whether all of that was there.
    bool finish_record()
    {
        // Fewer than 8 bits are left at this point, so dropping them moves to the next whole byte.
        // Their stale values stay in the buffer, but later reads mask them off.
        bit_count_ = 0;
        return !ended_;
    }

    // The flag, where the mesh has one, must have been read already. The vertex is set only if its
    // record was complete.
    bool read_vertex(kx_vertex &vertex)
    {
        const kx_point point = read_point();
        float color[KX_MAX_COLORS];
        read_color(color);
        if (!finish_record())
            return false;
        sink_.set_vertex(vertex, point, color);
        return true;
    }

private:
    // In 64 bits the shift is valid for a width of 32 too.
    static uint64_t largest(int bits) { return (uint64_t{1} << bits) - 1; }

    uint32_t read_bits(int count)
    {
        for (; bit_count_ < count; bit_count_ += 8) {
            const int byte = kx_stream_read_byte(sink_.ctx, stream_.get());
            // Stays set once the stream has ended. The -1 then goes into the buffer as 0xFF.
            ended_ |= byte < 0;
            bits_ = bits_ << 8 | static_cast<uint8_t>(byte);
        }
        bit_count_ -= count;
        // Of a byte 0xA5, a first read of 4 bits gives 0xA5 >> 4 = 10, and a second one masks out
        // the 5.
        return static_cast<uint32_t>(bits_ >> bit_count_ & largest(count));
    }

    float read_value(int bits, float min, float max)
    {
        // Zero gives min and the largest number gives max: 51 of 255 between 0 and 10 is 2.
        return min + static_cast<float>(read_bits(bits)) * (max - min) / static_cast<float>(largest(bits));
    }

    const TriangleSink &sink_;
    const kx_shade_mesh &layout_;
    int components_;
    Ref<kx_stream> stream_;
    uint64_t bits_ = 0;
    int bit_count_ = 0;
    bool ended_ = false;
};

/// The flag of a vertex of a free-form mesh: which edge of the previous triangle it adds a triangle to.
enum EdgeFlag : uint32_t { new_triangle, on_edge_bc, on_edge_ac };

void process_triangles(const TriangleSink &sink, MeshReader &reader)
{
    kx_vertex a, b, c, next;
    const auto read_ignoring_flag = [&](kx_vertex &vertex) {
        reader.read_flag();
        return reader.read_vertex(vertex);
    };

    bool has_triangle = false;
    for (uint32_t flag = reader.read_flag(); reader.read_vertex(next); flag = reader.read_flag()) {
        if (flag == new_triangle) {
            // A new triangle has three full records. The flags of the second and third have to be
            // read to stay in step, but say nothing.
            a = next;
            if (!read_ignoring_flag(b) || !read_ignoring_flag(c))
                return;
            has_triangle = true;
        } else if (has_triangle && flag <= on_edge_ac) {
            // On edge bc the next triangle is b, c, next; on edge ac it is a, c, next. Moving b to
            // a must come before b is overwritten.
            if (flag == on_edge_bc)
                a = b;
            b = c;
            c = next;
        } else {
            // A vertex with an unknown flag, or one that continues before there is a triangle, is
            // dropped, and reading goes on.
            continue;
        }
        sink.triangle(a, b, c);
    }
}

/// The rows grow with the data, since their stated length may be anything.
void process_lattice(const TriangleSink &sink, MeshReader &reader, int row_length, Vector<kx_vertex> &previous,
                     Vector<kx_vertex> &current)
{
    const auto read_row = [&] {
        current.clear();
        // Each vertex is read into a place just added to the row. If the data ends, the unfinished
        // row is given up whole.
        while (current.count() < row_length)
            if (!reader.read_vertex(current.push({})))
                return false;
        return true;
    };
    // A length of zero or less would make read_row succeed without reading, and the loop would
    // never end. A length of 1 has no cells to draw.
    while (row_length > 1 && read_row()) {
        // Before the first row, previous is empty and nothing is drawn.
        for (size_t i = 0; i + 1 < previous.size(); ++i)
            sink.quad(previous[i], previous[i + 1], current[i], current[i + 1]);
        std::swap(previous, current);
    }
}

struct PolePlace {
    int row, column;
};

/// The poles in the order of the data: once round the boundary, then the inner four.
constexpr PolePlace pole_order[] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {3, 2},
                                    {3, 1}, {3, 0}, {2, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 1}};
constexpr int sides = 4;
// Four sides of four poles, in which each corner belongs to two sides: 4 * 3 = 12.
constexpr int boundary_poles = 12;
constexpr int poles_per_side = 4;
constexpr int colors_per_side = 2;

kx_point &pole(TensorPatch &patch, int index)
{
    return patch.poles[pole_order[index].row][pole_order[index].column];
}

/// Makes a side of the previous patch, counted round its boundary, the first side of `patch`.
void share_side(TensorPatch &patch, TensorPatch &previous, int side)
{
    // Side 2 starts at 2 * 3 = 6 and gives poles 6 to 9. Side 3 gives 9, 10, 11 and, by the
    // remainder, 0 again; its colours are likewise 3 and 0.
    for (int i = 0; i < poles_per_side; ++i)
        pole(patch, i) = pole(previous, (side * (poles_per_side - 1) + i) % boundary_poles);
    for (int i = 0; i < colors_per_side; ++i)
        std::ranges::copy(previous.colors[(side + i) % sides], patch.colors[i]);
}

// A patch that continues another leaves out its first four poles and two colours. Those places
// keep old values until share_side fills them.
bool read_patch(MeshReader &reader, TensorPatch &patch, int pole_count, bool has_first_side)
{
    for (int i = has_first_side ? 0 : poles_per_side; i < pole_count; ++i)
        pole(patch, i) = reader.read_point();
    for (int i = has_first_side ? 0 : colors_per_side; i < sides; ++i)
        reader.read_color(patch.colors[i]);
    return reader.finish_record();
}

void process_patches(const TriangleSink &sink, MeshReader &reader, bool has_inner_poles)
{
    const int pole_count = has_inner_poles ? std::ssize(pole_order) : boundary_poles;
    TensorPatch patch{};
    TensorPatch previous{};
    bool has_previous = false;
    for (uint32_t side = reader.read_flag(); read_patch(reader, patch, pole_count, side == 0);
         side = reader.read_flag()) {
        if (side != 0) {
            // Tested after the patch has been read, so the reader stands at the next record even
            // when this one is skipped. The previous patch remains the one to continue from.
            if (!has_previous || side >= sides)
                continue;
            share_side(patch, previous, static_cast<int>(side));
        }
        // Waits for share_side, so that the whole boundary is known.
        if (!has_inner_poles)
            derive_inner_poles(patch);
        process_patch(sink, patch, reader.components());
        previous = patch;
        has_previous = true;
    }
}

bool has_readable_fields(const kx_shade &shade)
{
    // A width of 0 would make read_value divide by zero. A lattice has no flags, so their width is
    // not tested for it.
    const auto is_readable = [](int bits) { return bits >= 1 && bits <= max_field_bits; };
    const kx_shade_mesh &layout = shade.u.mesh;
    return is_readable(layout.bits_per_coordinate) && is_readable(layout.bits_per_component) &&
           (shade.type == KX_SHADE_LATTICE_MESH || is_readable(layout.bits_per_flag));
}

} // namespace

void process_mesh(const TriangleSink &sink, const kx_shade &shade)
{
    if (!has_readable_fields(shade))
        kx_throw(sink.ctx, KX_ERROR_GENERIC, "invalid field size in mesh shading");
    MeshReader reader{sink, shade};
    Vector<kx_vertex> rows[] = {Vector<kx_vertex>{sink.ctx}, Vector<kx_vertex>{sink.ctx}};

    // The callbacks may be a host's. One level, with every owner outside it, does for all of them what kx::call_slot
    // would do for each.
    const auto error = attempt(sink.ctx, [&] {
        // The last branch takes every type that is neither a triangle mesh nor a lattice, and just
        // the tensor type has inner poles in its data.
        if (shade.type == KX_SHADE_TRIANGLE_MESH)
            process_triangles(sink, reader);
        else if (shade.type == KX_SHADE_LATTICE_MESH)
            process_lattice(sink, reader, shade.u.mesh.vertices_per_row, rows[0], rows[1]);
        else
            process_patches(sink, reader, shade.type == KX_SHADE_TENSOR_MESH);
    });
    if (error)
        error.rethrow();
}

} // namespace kx
