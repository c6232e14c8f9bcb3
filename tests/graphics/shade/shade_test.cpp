/*
 * Builds small shadings in memory, runs them through kx_process_shade and checks the triangles
 * that come out. The fixture's callbacks copy them into one vector, which process clears first, so
 * area and value_at describe the latest run and must follow it. Expected numbers come from plain
 * geometry: how much is covered, and what value is interpolated at a point. The mesh tests also
 * mix in cut-off data and flags that have nothing to continue from.
 */
#include "graphics/boxes.h"
#include "graphics/refs.h"
#include "helpers/files.h"
#include "helpers/fixture.h"
#include "runtime/memory.h"

#include <cmath>
#include <numbers>
#include <optional>

namespace kx::test {
namespace {

using testing::DoubleNear, testing::Optional;

using Triangle = std::array<kx_vertex, 3>;

// The sign tells the winding, and points on one line give 0: (0, 0), (10, 0), (0, 10) gives 100.
// Widening before the subtraction spares float coordinates a rounding.
double twice_signed_area(kx_point a, kx_point b, kx_point c)
{
    return (double{b.x} - a.x) * (double{c.y} - a.y) - (double{c.x} - a.x) * (double{b.y} - a.y);
}

/// Gray shadings, and a painter that answers for one point at a time.
class ShadeTest : public ContextTest {
protected:
    Ref<kx_shade> new_shade(kx_shade_type type)
    {
        Ref shade = own(make<kx_shade>(ctx));
        shade->storable = {1, kx_drop_shade_imp};
        shade->bbox = kx_infinite_rect;
        shade->matrix = kx_identity;
        shade->colorspace = kx_keep_colorspace(ctx, kx_device_gray(ctx));
        shade->type = type;
        return shade;
    }

    Ref<kx_shade> gradient(kx_shade_type type, const kx_shade_gradient &parameters)
    {
        Ref shade = new_shade(type);
        shade->u.gradient = parameters;
        return shade;
    }

    /// With fields of one byte that stand for themselves.
    Ref<kx_shade> mesh(kx_shade_type type, const std::string &hex)
    {
        Ref shade = new_shade(type);
        // In order: vertices per row, bits of a flag, a coordinate and a value, then the ranges of
        // x, y and the value. Hex 10 thus decodes to 16.
        shade->u.mesh = {2, 8, 8, 8, 0, 255, 0, 255, {0}, {255}};
        shade->mesh_data = make<kx_compressed_buffer>(ctx);
        shade->mesh_data->params.type = KX_IMAGE_TYPE_RAW;
        shade->mesh_data->buffer = buffer_of(from_hex(hex)).release();
        return shade;
    }

    size_t process(const Ref<kx_shade> &shade, kx_matrix ctm = kx_identity)
    {
        triangles.clear();
        const auto prepare = [](kx_context *, void *, kx_vertex *vertex, const float *input) { vertex->c[0] = *input; };
        const auto collect = [](kx_context *, void *arg, kx_vertex *a, kx_vertex *b, kx_vertex *c) {
            static_cast<std::vector<Triangle> *>(arg)->push_back({*a, *b, *c});
        };
        kx_process_shade(ctx, shade.get(), ctm, prepare, collect, &triangles);
        return triangles.size();
    }

    // Absolute values keep opposite windings from cancelling, and overlapping triangles count in
    // full.
    double area() const
    {
        double sum = 0;
        for (const auto &[a, b, c] : triangles)
            sum += std::abs(twice_signed_area(a.p, b.p, c.p)) / 2;
        return sum;
    }

    // Weighs the corner values by the sub-triangles opposite them. Dividing by the signed whole
    // makes the weights positive inside for either winding. The last triangle holding the point
    // wins, as if painted in order; an uncovered point gives nullopt.
    std::optional<double> value_at(kx_point p) const
    {
        std::optional<double> value;
        for (const auto &[a, b, c] : triangles) {
            const double whole = twice_signed_area(a.p, b.p, c.p);
            const double u = twice_signed_area(p, b.p, c.p) / whole;
            const double v = twice_signed_area(a.p, p, c.p) / whole;
            const double w = twice_signed_area(a.p, b.p, p) / whole;
            // A flat triangle has divided by zero above, so its weights must not be used.
            if (whole != 0 && u >= 0 && v >= 0 && w >= 0)
                value = u * a.c[0] + v * b.c[0] + w * c.c[0];
        }
        return value;
    }

    // An empty optional fails to match, so a match also shows that the point is covered.
    static auto is(double value, double tolerance = 0.01) { return Optional(DoubleNear(value, tolerance)); }

    std::vector<Triangle> triangles;
};

/// The square from (0, 0) to (48, 48), and the values 0, 40, 120, 80 clockwise from its origin.
const std::string square_boundary = "0000 0010 0020 0030 1030 2030 3030 3020 3010 3000 2000 1000 ";
const std::string square_values = "00 28 78 50 ";

TEST_F(ShadeTest, AFunctionGridPutsItsSamplesOnTheDomain)
{
    const Ref shade = new_shade(KX_SHADE_FUNCTION);
    // Two cells by one take 3 * 2 samples and give 4 triangles. The domain, 1 to 3 by 0 to 1, is
    // scaled to 20 by 10. The point (25, 102) is (2.5, 0.2) in the domain, so its value is 1.5 +
    // 0.2 * 10 = 3.5.
    shade->u.function = {kx_scale(10, 10), 2, 1, {1, 0, 3, 1}, allocate<float>(ctx, 6)};
    std::ranges::copy(std::array{0, 1, 2, 10, 11, 12}, shade->u.function.grid_samples);
    EXPECT_EQ(process(shade, kx_translate(0, 100)), 4u);
    EXPECT_DOUBLE_EQ(area(), 200);
    EXPECT_THAT(value_at({25, 102}), is(3.5));

    shade->matrix = kx_translate(1, 0);
    // The box moves with the shade's matrix: x from 10 to 30 is cut at 20, shifted to 11 to 21,
    // then doubled.
    shade->bbox = {0, 0, 20, 50};
    EXPECT_THAT(edges(kx_bound_shade(ctx, shade.get(), kx_scale(2, 2))), is_near({22, 0, 42, 20}));
}

TEST_F(ShadeTest, AnAxialGradientGoesOnOnlyWhereItIsExtended)
{
    const Ref shade = gradient(KX_SHADE_AXIAL, {{false, true}, {{0, 0}, {10, 0}}});
    process(shade, {1, 0, 1, 1, 0, 0}); // Lines of one colour are sheared too.
    // The shear adds y to x, so this point comes from (2.5, 100).
    EXPECT_THAT(value_at({102.5f, 100}), is(0.25));
    EXPECT_THAT(value_at({5000, 0}), is(1));
    EXPECT_FALSE(value_at({-1, 0}));
    EXPECT_TRUE(kx_is_infinite_rect(kx_bound_shade(ctx, shade.get(), kx_scale(2, 2))));

    shade->u.gradient.extend[0] = true;
    process(shade);
    EXPECT_THAT(value_at({-1, 0}), is(0));
}

TEST_F(ShadeTest, ARadialGradientFillsTheRingAndItsExtensions)
{
    process(gradient(KX_SHADE_RADIAL, {{false, false}, {{0, 0, 100}, {0, 0, 200}}}));
    EXPECT_NEAR(area(), std::numbers::pi * (200 * 200 - 100 * 100), 100);
    EXPECT_THAT(value_at({-90, -120}), is(0.5));
    EXPECT_FALSE(value_at({10, 20}));

    process(gradient(KX_SHADE_RADIAL, {{true, true}, {{0, 0, 100}, {50, 0, 200}}}));
    EXPECT_THAT(value_at({10, 20}), is(0));
    // Halfway, the circle has centre (25, 0) and radius 150, which puts this point on it.
    EXPECT_THAT(value_at({25, 150}), is(0.5));
    EXPECT_THAT(value_at({900, 901}), is(1));
}

TEST_F(ShadeTest, RingsHaveABoundedNumberOfSegments)
{
    // Equal radii enclose no area but still yield triangles, four to a segment: 160 at radius 100.
    for (const auto &[radius, segments] : {std::pair{0.01f, 3u}, {100.0f, 40u}, {1e30f, 1024u}, {-5.0f, 3u}})
        EXPECT_EQ(process(gradient(KX_SHADE_RADIAL, {{}, {{0, 0, radius}, {0, 0, radius}}})), 4 * segments) << radius;
}

TEST_F(ShadeTest, FreeFormTrianglesShareTheEdgeThatTheirFlagNames)
{
    const std::string orphan = "01 F0F0 00 ";
    const std::string first = "00 0000 00  07 1000 10  07 0010 20 ";
    // The orphan, the vertex with flag 3 and the cut-off last one are passed over, and the 07
    // flags inside the first triangle are ignored. Flag 1 keeps the last two corners, flag 2 the
    // first and last. The drawn corners fit x + 2y, hence 36 at (12, 12).
    EXPECT_EQ(process(mesh(KX_SHADE_TRIANGLE_MESH, orphan + first + "03 F0F0 00  01 1010 30  02 2000 20  01 FF")), 3u);
    EXPECT_DOUBLE_EQ(area(), 3 * 128);
    EXPECT_THAT(value_at({12, 12}), is(36));
    EXPECT_THAT(value_at({20, 4}), is(28));
}

TEST_F(ShadeTest, VerticesArePaddedToBytesAndFieldsMayBe32BitsWide)
{
    // A flag of 2 bits, two coordinates of 32 and a value of 1, then 5 bits of padding.
    const Ref shade = mesh(KX_SHADE_TRIANGLE_MESH, "00000000 00000000 1F  3FFFFFFF C0000000 3F  00000000 3FFFFFFF DF");
    // The vertices decode to (0, 0), (10, 0) and (0, 20) with values 0, 1 and 0. Their padding is
    // ones, so taking it for data would upset the next vertex.
    shade->u.mesh = {0, 2, 32, 1, 0, 10, 0, 20, {0}, {1}};
    EXPECT_EQ(process(shade), 1u);
    EXPECT_DOUBLE_EQ(area(), 100);
    EXPECT_THAT(value_at({5, 1}), is(0.5));
}

TEST_F(ShadeTest, ALatticeDrawsItsCompleteRows)
{
    const Ref shade = mesh(KX_SHADE_LATTICE_MESH, "000000 100010  001000 101010  002000 102010  003000");
    EXPECT_EQ(process(shade), 4u);
    EXPECT_DOUBLE_EQ(area(), 16 * 32);
    EXPECT_THAT(value_at({4, 20}), is(4));
    // Below two vertices a row there are no cells, and INT32_MAX asks for a longer row than the
    // data holds.
    for (const int vertices_per_row : {1, 0, -1, INT32_MAX}) {
        shade->u.mesh.vertices_per_row = vertices_per_row;
        EXPECT_EQ(process(shade), 0u);
    }
}

TEST_F(ShadeTest, AFlatPatchIsBilinear)
{
    for (const auto &[type, inner_poles] :
         {std::pair{KX_SHADE_COONS_MESH, ""}, {KX_SHADE_TENSOR_MESH, "1010 1020 2020 2010"}}) {
        // The inner poles lie at thirds of the square, so the tensor patch matches the Coons
        // patch. The trailing 00 0102 is a cut-off patch and adds no triangles.
        EXPECT_EQ(process(mesh(type, "00" + square_boundary + inner_poles + square_values + "00 0102")), 128u);
        EXPECT_DOUBLE_EQ(area(), 48 * 48);
        EXPECT_THAT(value_at({12, 31}), is(80 * 12 / 48.0 + 40 * 31 / 48.0));
    }
}

TEST_F(ShadeTest, APatchContinuesFromTheSideThatItsFlagNames)
{
    // Each second patch is the neighbouring square on that side, with the value 200 at its far corners.
    const std::tuple<const char *, kx_point, double> cases[] = {
        {"01 3040 3050 3060 2060 1060 0060 0050 0040", {24, 72}, (40 + 120 + 400) / 4.0},
        {"02 4000 5000 6000 6010 6020 6030 5030 4030", {72, 24}, (120 + 80 + 400) / 4.0},
        {"03 0010 0020 0030 1030 2030 3030 3020 3010", {24, 24}, (80 + 0 + 400) / 4.0}, // Folded over the first.
    };
    for (const auto &[second, centre, value] : cases) {
        const std::string patch = std::string{second} + "C8 C8";
        // The leading copy has no patch to continue and is passed over, leaving 2 * 128 triangles.
        // The last one takes four points and two values from the shared side: 40 and 120 for flag
        // 1, so its centre is (40 + 120 + 200 + 200) / 4 = 140.
        EXPECT_EQ(process(mesh(KX_SHADE_COONS_MESH, patch + "00" + square_boundary + square_values + patch)), 256u);
        EXPECT_DOUBLE_EQ(area(), 2 * 48 * 48);
        EXPECT_THAT(value_at(centre), is(value)) << second;
    }
}

TEST_F(ShadeTest, RefusesWhatItCannotRead)
{
    EXPECT_EQ(error_of([&] { process(new_shade(kx_shade_type{})); }), "Unexpected mesh type 0\n");
    EXPECT_EQ(error_of([&] { process(new_shade(KX_SHADE_COONS_MESH)); }), "invalid field size in mesh shading");

    // Built outside the lambda, to keep its own allocations apart from those of kx_process_shade.
    const Ref lattice = mesh(KX_SHADE_LATTICE_MESH, "000000 100010  001000 101010");
    fail_each_allocation([&] { kx_process_shade(ctx, lattice.get(), kx_identity, nullptr, nullptr, nullptr); });
}

} // namespace
} // namespace kx::test
