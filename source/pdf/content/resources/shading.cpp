// Loading shadings (ISO 32000-1, 8.7.4). Their functions are sampled here, so a shade needs no PDF objects later.
#include "kelvo/compressed_buffer.h"
#include "kelvo/pdf/stream.h"
#include "pdf/content/resources/numbers.h"
#include "pdf/content/resources/store.h"
#include "pdf/file/objects.h"

using pdf::Interval;

namespace {

// Turns shading dictionaries into shade records and shares them through the store, keyed by the
// object they were loaded from. A shading is built by reading its type and colour space first,
// then its functions, whose number of outputs depends on the colour space, and then the geometry
// for its type. Functions are evaluated into tables at once: a grid for function-based shadings, a
// row of samples over one parameter for the others. The function objects are released when that is
// done. Mesh data stays compressed in the record.
constexpr int grid_cells = 32;
constexpr int fallback_bits = 8;
constexpr int least_vertices_per_row = 2;

/// What gives a shading its colours: one function for all components, one for each, or none.
class ColourFunctions {
public:
    // The shade must already have its type and colour space, which settle how many values go in
    // and come out. Only the mesh types may do without a function, since their vertices can carry
    // colours themselves; for the other types a missing one is an error.
    ColourFunctions(kx_context *ctx, const kx_shade &shade, pdf_obj *obj)
        : ctx_{ctx}, inputs_{shade.type == KX_SHADE_FUNCTION ? 2 : 1}, components_{shade.colorspace->n}, functions_{ctx}
    {
        if (pdf_is_dict(ctx, obj))
            load(obj);
        else if (pdf_is_array(ctx, obj))
            load_array(obj);
        else if (shade.type < KX_SHADE_TRIANGLE_MESH)
            kx_throw(ctx, KX_ERROR_SYNTAX, "cannot load shading function (%d 0 R)", pdf_to_num(ctx, obj));
    }

    bool empty() const { return functions_.empty(); }

    void evaluate(const float *in, float *colour) const
    {
        // Every function gets the same input and fills the next part of the colour. Three
        // functions for three components write one value each, while a single function writes all
        // three. Without functions the colour is left untouched.
        for (const kx::Ref<pdf_function> &function : functions_) {
            pdf_eval_function(ctx_, function.get(), in, inputs_, colour, outputs_each_);
            colour += outputs_each_;
        }
    }

private:
    void load(pdf_obj *obj) { functions_.push({ctx_, pdf_load_function(ctx_, obj, inputs_, outputs_each_)}); }

    void load_array(pdf_obj *array)
    {
        const int count = pdf_array_len(ctx_, array);
        if (count > KX_MAX_COLORS)
            kx_throw(ctx_, KX_ERROR_SYNTAX, "too many shading functions");
        // One function may supply all components, or each component has its own. For four
        // components, a count of 1 gives 4 outputs each and a count of 4 gives 1, so the division
        // below leaves no remainder.
        if (count != 1 && count != components_)
            kx_throw(ctx_, KX_ERROR_SYNTAX, "incorrect number of shading functions");
        outputs_each_ = components_ / count;
        for (int i = 0; i < count; ++i)
            load(pdf_array_get(ctx_, array, i));
    }

    kx_context *ctx_;
    int inputs_;
    int components_;
    // A lone function supplies every component unless load_array divides them. Members are
    // initialised in the order they are declared, so this must stay below components_.
    int outputs_each_ = components_;
    kx::Vector<kx::Ref<pdf_function>> functions_;
};

/// The Domain's pair for one input.
Interval read_domain(kx_context *ctx, pdf_obj *dict, int input)
{
    pdf_obj *domain = pdf_dict_get(ctx, dict, PDF_NAME(Domain));
    return domain ? pdf::read_interval(ctx, domain, input) : Interval{0, 1};
}

// Tabulates the colours over one parameter and marks the shade as using the table. Each row holds
// the n colour components followed by a 1, so it needs room for n + 1 values.
void pdf_sample_shade_functions(kx_shade &shade, const ColourFunctions &functions, Interval domain)
{
    shade.use_function = true;
    for (int i = 0; i < KX_SHADE_SAMPLES; ++i) {
        // Dividing by one less than the number of samples puts the first sample on domain.low and
        // the last on domain.high. A domain given in descending order is simply walked downwards.
        const float t = domain.low + static_cast<float>(i) / (KX_SHADE_SAMPLES - 1) * (domain.high - domain.low);
        functions.evaluate(&t, shade.sample_table[i]);
        shade.sample_table[i][shade.colorspace->n] = 1;
    }
}

float grid_line(Interval domain, int index)
{
    // Index 0 is the low end and index 32 the high end. For a domain of 0 to 2, index 8 gives 8 *
    // 2 / 32 = 0.5.
    return domain.low + static_cast<float>(index) * (domain.high - domain.low) / grid_cells;
}

void pdf_load_function_based_shade(kx_context *ctx, kx_shade &shade, pdf_obj *dict, const ColourFunctions &functions)
{
    const Interval x = read_domain(ctx, dict, 0);
    const Interval y = read_domain(ctx, dict, 1);
    const int n = shade.colorspace->n;
    shade.u.function = {
        .function_matrix = pdf_dict_get_matrix(ctx, dict, PDF_NAME(Matrix)),
        .grid_columns = grid_cells,
        .grid_rows = grid_cells,
        .function_domain = {x.low, y.low, x.high, y.high},
        .grid_samples = kx::allocate_zeroed<float>(ctx, kx::size_product(ctx, grid_cells + 1, grid_cells + 1, n)),
    };

    float *colour = shade.u.function.grid_samples;
    // Both loops include the last line, to match the allocation. The colours of a row lie
    // together, with x varying fastest, and `colour` moves on by one point at every step.
    for (int row = 0; row <= grid_cells; ++row) {
        for (int column = 0; column <= grid_cells; ++column, colour += n) {
            const float point[] = {grid_line(x, column), grid_line(y, row)};
            functions.evaluate(point, colour);
        }
    }
}

/// Axial and radial shadings differ only in whether their two ends have a radius.
void load_gradient(kx_context *ctx, kx_shade &shade, pdf_obj *dict, const ColourFunctions &functions)
{
    // A radial end is x, y and a radius, an axial end only x and y. The second end therefore
    // starts at item 3 or item 2 of Coords. For an axial shading the third value of each end keeps
    // the zero it was allocated with.
    const int values_per_end = shade.type == KX_SHADE_RADIAL ? 3 : 2;
    pdf_obj *coords = pdf_dict_get(ctx, dict, PDF_NAME(Coords));
    pdf_obj *extend = pdf_dict_get(ctx, dict, PDF_NAME(Extend));
    for (const int end : {0, 1}) {
        shade.u.gradient.extend[end] = pdf_array_get_bool(ctx, extend, end);
        for (int i = 0; i < values_per_end; ++i)
            shade.u.gradient.coords[end][i] = pdf_array_get_real(ctx, coords, end * values_per_end + i);
    }
    pdf_sample_shade_functions(shade, functions, read_domain(ctx, dict, 0));
}

// Fills the ranges of x, y and all possible components from the pairs of Decode, in that order.
void read_mesh_ranges(kx_context *ctx, kx_shade_mesh &mesh, pdf_obj *decode)
{
    constexpr int coordinates = 2;
    const int pairs = pdf_array_len(ctx, decode) / 2;
    const auto read = [&](int index, float &low, float &high) {
        // Decode counts only if it has at least three pairs: x, y and one component. With four
        // numbers even the x and y given are ignored and every range is 0 to 1; with six, the
        // components after the first get 0 to 1.
        const bool is_given = pairs > coordinates && index < pairs;
        const Interval range = is_given ? pdf::read_interval(ctx, decode, index) : Interval{0, 1};
        low = range.low;
        high = range.high;
    };
    read(0, mesh.x_min, mesh.x_max);
    read(1, mesh.y_min, mesh.y_max);
    for (int i = 0; i < KX_MAX_COLORS; ++i)
        read(coordinates + i, mesh.c_min[i], mesh.c_max[i]);
}

// Replaces a width that is not allowed by 8, in place, so that a bad value costs a warning and not
// the whole shading.
void check_bits(kx_context *ctx, int &bits, std::initializer_list<int> allowed, const char *what)
{
    if (std::ranges::find(allowed, bits) == allowed.end()) {
        kx_warn(ctx, "Invalid number of bits per %s (%d)", what, bits);
        bits = fallback_bits;
    }
}

kx_shade_mesh pdf_read_mesh_parameters(kx_context *ctx, pdf_obj *dict, int type)
{
    kx_shade_mesh mesh{};
    mesh.vertices_per_row = pdf_dict_get_int(ctx, dict, PDF_NAME(VerticesPerRow));
    mesh.bits_per_flag = pdf_dict_get_int(ctx, dict, PDF_NAME(BitsPerFlag));
    mesh.bits_per_coordinate = pdf_dict_get_int(ctx, dict, PDF_NAME(BitsPerCoordinate));
    mesh.bits_per_component = pdf_dict_get_int(ctx, dict, PDF_NAME(BitsPerComponent));
    read_mesh_ranges(ctx, mesh, pdf_dict_get(ctx, dict, PDF_NAME(Decode)));

    // Lattice meshes arrange their vertices in rows and have no flags, while the other types have
    // flags and no rows. Only the value that the type uses is checked; the other stays as it was
    // read. A row needs two vertices to form a cell.
    if (type != KX_SHADE_LATTICE_MESH) {
        check_bits(ctx, mesh.bits_per_flag, {2, 4, 8}, "flag");
    } else if (mesh.vertices_per_row < least_vertices_per_row) {
        kx_warn(ctx, "Too few vertices per row (%d)", mesh.vertices_per_row);
        mesh.vertices_per_row = least_vertices_per_row;
    }
    check_bits(ctx, mesh.bits_per_coordinate, {1, 2, 4, 8, 12, 16, 24, 32}, "coordinate");
    check_bits(ctx, mesh.bits_per_component, {1, 2, 4, 8, 12, 16}, "component");
    return mesh;
}

void pdf_load_mesh_shade(kx_context *ctx, pdf_document *doc, kx_shade &shade, pdf_obj *dict,
                         const ColourFunctions &functions)
{
    shade.u.mesh = pdf_read_mesh_parameters(ctx, dict, shade.type);
    // With functions, the mesh carries one parameter in place of colour components, so the table
    // spans the first component's range. The parameters must be read before this, as that range
    // comes from them.
    if (!functions.empty())
        pdf_sample_shade_functions(shade, functions, {shade.u.mesh.c_min[0], shade.u.mesh.c_max[0]});
    shade.mesh_data = pdf_load_compressed_stream(ctx, doc, pdf_to_num(ctx, dict));
}

void load_geometry_and_colours(kx_context *ctx, pdf_document *doc, kx_shade &shade, pdf_obj *dict)
{
    // Lives only for this call. Whatever the shade needs from the functions must be in its tables
    // before it returns.
    const ColourFunctions functions{ctx, shade, pdf_dict_get(ctx, dict, PDF_NAME(Function))};
    switch (shade.type) {
    case KX_SHADE_FUNCTION:
        return pdf_load_function_based_shade(ctx, shade, dict, functions);
    case KX_SHADE_AXIAL:
    case KX_SHADE_RADIAL:
        return load_gradient(ctx, shade, dict, functions);
    case KX_SHADE_TRIANGLE_MESH:
    case KX_SHADE_LATTICE_MESH:
    case KX_SHADE_COONS_MESH:
    case KX_SHADE_TENSOR_MESH:
        return pdf_load_mesh_shade(ctx, doc, shade, dict, functions);
    default:
        kx_throw(ctx, KX_ERROR_SYNTAX, "unknown shading type: %d", shade.type);
    }
}

kx::Ref<kx_shade> pdf_build_shade(kx_context *ctx, pdf_document *doc, pdf_obj *dict, kx_matrix matrix)
{
    // Zeroed memory leaves optional parts, such as use_function and the background, off until
    // something sets them.
    kx::Ref shade{ctx, kx::allocate_zeroed<kx_shade>(ctx, 1)};
    shade->storable = {1, kx_drop_shade_imp};
    shade->matrix = matrix;
    shade->type = pdf_dict_get_int(ctx, dict, PDF_NAME(ShadingType));

    pdf_obj *colorspace = pdf_dict_get(ctx, dict, PDF_NAME(ColorSpace));
    if (!colorspace)
        kx_throw(ctx, KX_ERROR_SYNTAX, "shading colorspace is missing");
    // Must come before the geometry, because the functions and the sample tables take their
    // component count from it.
    shade->colorspace = pdf_load_colorspace(ctx, colorspace);

    pdf_obj *bbox = pdf_dict_get(ctx, dict, PDF_NAME(BBox));
    // Without a BBox array the shading is not clipped, which the infinite rectangle expresses.
    shade->bbox = pdf_is_array(ctx, bbox) ? pdf_to_rect(ctx, bbox) : kx_infinite_rect;
    load_geometry_and_colours(ctx, doc, *shade, dict);
    return shade;
}

// Builds the shade that a shading pattern refers to, under the pattern's own matrix. Alpha in its
// graphics state is reported and otherwise ignored.
kx::Ref<kx_shade> build_pattern_shade(kx_context *ctx, pdf_document *doc, pdf_obj *pattern)
{
    pdf_obj *gstate = pdf_dict_get(ctx, pattern, PDF_NAME(ExtGState));
    if (pdf_dict_get(ctx, gstate, PDF_NAME(CA)) || pdf_dict_get(ctx, gstate, PDF_NAME(ca)))
        kx_warn(ctx, "shading with alpha not supported");
    pdf_obj *dict = pdf_dict_get(ctx, pattern, PDF_NAME(Shading));
    if (!dict)
        kx_throw(ctx, KX_ERROR_SYNTAX, "missing shading dictionary");
    kx::Ref shade = pdf_build_shade(ctx, doc, dict, pdf_dict_get_matrix(ctx, pattern, PDF_NAME(Matrix)));

    // Only a pattern paints the background; the sh operator does not (ISO 32000-1, Table 78).
    if (pdf_obj *background = pdf_dict_get(ctx, dict, PDF_NAME(Background))) {
        shade->use_background = true;
        pdf::read_reals(ctx, background, std::span{shade->background}.first(shade->colorspace->n));
    }
    return shade;
}

size_t pdf_shade_store_size(const kx_shade &shade)
{
    if (shade.type == KX_SHADE_FUNCTION)
        return sizeof shade + sizeof(float) * shade.colorspace->n * grid_cells * grid_cells;
    return sizeof shade + kx_compressed_buffer_size(shade.mesh_data);
}

} // namespace

kx_shade *pdf_load_shading(kx_context *ctx, pdf_document *doc, pdf_obj *obj)
{
    if (auto stored = pdf::find_stored<kx_shade>(ctx, kx_drop_shade_imp, obj))
        return stored.release();

    // The object is either a pattern that refers to a shading or the shading itself, and
    // PatternType tells which. The result is stored under that object, so a shading used both ways
    // has two records, which differ in matrix and background.
    const bool is_pattern = pdf_dict_get(ctx, obj, PDF_NAME(PatternType));
    kx::Ref shade = is_pattern ? build_pattern_shade(ctx, doc, obj) : pdf_build_shade(ctx, doc, obj, kx_identity);
    pdf::store(ctx, obj, shade.get(), pdf_shade_store_size(*shade));
    return shade.release();
}
