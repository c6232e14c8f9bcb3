// The tag types that hold tone curves.
#include "cms/tags/curve_types.h"

#include <cmath>

#include "cms/tags/tag_type.h"
#include "cms/tags/text_types.h"
#include "cms/values/records.h"
#include "support/checked.h"

namespace kx::cms {
namespace {

Owner<cmsToneCurve> read_curv(Stream &in, uint32_t = 0)
{
    const uint32_t entries = cmsReadU32(in);
    if (!in || entries > max_stored_entries)
        return {};
    if (entries < 2)
        return new_gamma_curve(in.ctx, entries == 0 ? 1.0 : cmsReadU16(in) / 256.0);
    return read_curve_table(in, entries, sizeof(Word));
}

void write_counted_table(Stream &out, const cmsToneCurve &curve)
{
    cmsWriteU32(out, static_cast<uint32_t>(curve.table.size()));
    cmsWriteU16Array(out, curve.table);
}

void write_curv(Stream &out, const cmsToneCurve &curve)
{
    const cmsCurveSegment *segment = curve.single_segment();
    if (segment && segment->type == gamma_segment) {
        cmsWriteU32(out, 1);
        cmsWriteU16(out, saturate<uint16_t>(std::floor(segment->parameters[0] * 65536 + 0.5) / 256));
    } else {
        write_counted_table(out, curve);
    }
}

Owner<cmsToneCurve> read_para(Stream &in, uint32_t = 0)
{
    const int32_t function = cmsReadU16(in);
    in.skip(2);
    if (function >= last_stored_formula) {
        in.fail(cmsErrorCode::unknown_extension, "Unknown parametric curve type '%d'", function);
        return {};
    }
    CurveParameters parameters{};
    std::generate_n(parameters.begin(), built_in_parameter_count(function + 1), [&] { return cmsReadS15Fixed16(in); });
    return cmsNewParametricCurve(in.ctx, function + 1, parameters);
}

void write_para(Stream &out, const cmsToneCurve &curve)
{
    const cmsCurveSegment *segment = curve.single_segment();
    if (!segment || segment->type < 1) {
        out.fail(cmsErrorCode::unknown_extension, "Multisegment or Inverted parametric curves cannot be written");
    } else if (segment->type > last_stored_formula) {
        out.fail(cmsErrorCode::unknown_extension, "Unsupported parametric curve");
    } else {
        cmsWriteU16(out, static_cast<uint16_t>(segment->type - 1));
        cmsWriteU16(out, 0);
        for (const double parameter : std::span{segment->parameters}.first(built_in_parameter_count(segment->type)))
            cmsWriteS15Fixed16(out, parameter);
    }
}

Owner<cmsUcrBg> read_ucr_bg(Stream &in, uint32_t body_size)
{
    Body body{in, body_size};
    const auto read_table = [&]() -> Owner<cmsToneCurve> {
        const uint32_t entries = body.left() >= 4 ? cmsReadU32(in) : 0;
        if (!in.require(entries <= body.left() / sizeof(Word)))
            return {};
        return read_curve_table(in, entries, sizeof(Word));
    };
    auto value = make<cmsUcrBg>(in.ctx);
    return keep_if(value && value->under_colour_removal.take(read_table()) &&
                       value->black_generation.take(read_table()) &&
                       value->description.take(read_text(in, body.left())),
                   value);
}

void write_ucr_bg(Stream &out, const cmsUcrBg &value)
{
    write_counted_table(out, *value.under_colour_removal);
    write_counted_table(out, *value.black_generation);
    write_narrow(out, cmsFindLocalizedEntry(value.description.get()).value_or(u""));
}

// A video card's gamma is three tables, or three formulas of the shape (a x) ^ gamma + minimum.
enum VideoGammaKind : uint32_t { video_gamma_tables = 0, video_gamma_formulas = 1 };
constexpr int32_t video_gamma_type = 5;
constexpr uint32_t usual_video_entries = 256;

bool read_video_tables(Stream &in, uint32_t body_size, VideoCardGamma &gamma)
{
    const uint16_t channels = cmsReadU16(in);
    if (channels != gamma.curves.size()) {
        in.fail(cmsErrorCode::unknown_extension, "Unsupported number of channels for VCGT '%d'", channels);
        return false;
    }
    const uint16_t entries = cmsReadU16(in);
    uint16_t entry_size = cmsReadU16(in);

    // One widespread writer declares bytes and stores words.
    constexpr uint32_t mislabelled_body_size = 1576;
    if (entries == usual_video_entries && entry_size == 1 && body_size == mislabelled_body_size)
        entry_size = 2;
    if (entry_size != 1 && entry_size != 2) {
        in.fail(cmsErrorCode::unknown_extension, "Unsupported bit depth for VCGT '%d'", entry_size * 8);
        return false;
    }
    return std::all_of(gamma.curves.begin(), gamma.curves.end(),
                       [&](Box<cmsToneCurve> &curve) { return curve.take(read_curve_table(in, entries, entry_size)); });
}

bool read_video_formula(Stream &in, Box<cmsToneCurve> &curve)
{
    const double gamma = cmsReadS15Fixed16(in);
    const double minimum = cmsReadS15Fixed16(in);
    const double maximum = cmsReadS15Fixed16(in);
    const double scale = std::pow(maximum - minimum, 1 / gamma);
    return curve.take(cmsNewParametricCurve(in.ctx, video_gamma_type, {gamma, scale, 0, 0, 0, minimum}));
}

Owner<VideoCardGamma> read_video_gamma(Stream &in, uint32_t body_size)
{
    auto gamma = make<VideoCardGamma>(in.ctx);
    if (!gamma)
        return {};
    switch (const uint32_t kind = cmsReadU32(in)) {
    case video_gamma_tables:
        return keep_if(read_video_tables(in, body_size, *gamma), gamma);
    case video_gamma_formulas:
        return keep_if(std::all_of(gamma->curves.begin(), gamma->curves.end(),
                                   [&](Box<cmsToneCurve> &curve) { return read_video_formula(in, curve); }),
                       gamma);
    default:
        in.fail(cmsErrorCode::unknown_extension, "Unsupported tag type for VCGT '%d'", kind);
        return {};
    }
}

void write_video_gamma(Stream &out, const VideoCardGamma &gamma)
{
    const auto is_formula = [](const Box<cmsToneCurve> &curve) {
        return curve->single_segment() && curve->single_segment()->type == video_gamma_type;
    };
    if (std::all_of(gamma.curves.begin(), gamma.curves.end(), is_formula)) {
        cmsWriteU32(out, video_gamma_formulas);
        for (const Box<cmsToneCurve> &curve : gamma.curves) {
            const CurveParameters &p = curve->single_segment()->parameters;
            for (const double number : {p[0], p[5], std::pow(p[1], p[0]) + p[5]})
                cmsWriteS15Fixed16(out, number);
        }
        return;
    }
    cmsWriteU32(out, video_gamma_tables);
    cmsWriteU16Array(out, std::array<Word, 3>{3, usual_video_entries, sizeof(Word)});
    for (const Box<cmsToneCurve> &curve : gamma.curves)
        for (uint32_t i = 0; i < usual_video_entries; ++i)
            cmsWriteU16(out, unit_to_word(cmsEvalCurveFloat(out.ctx, *curve, static_cast<float>(i) / 255)));
}

constexpr std::array handlers{
    handler_for<cmsToneCurve, read_curv, write_curv>("curv"_sig),
    handler_for<cmsToneCurve, read_curv, write_curv>(CMS_BROKEN_CURVE_TYPE),
    handler_for<cmsToneCurve, read_para, write_para>("para"_sig),
    handler_for<cmsUcrBg, read_ucr_bg, write_ucr_bg>("bfd "_sig),
    handler_for<VideoCardGamma, read_video_gamma, write_video_gamma>("vcgt"_sig),
};

} // namespace

Handlers curve_types()
{
    return handlers;
}

Owner<cmsToneCurve> read_curve_table(Stream &in, uint32_t entries, uint32_t entry_size)
{
    if (!in.has_left(entries, entry_size))
        return {};
    auto curve = cmsNewCurve(in.ctx, entries);
    if (curve)
        read_entries(in, curve->table, entry_size);
    return curve;
}

Owner<cmsToneCurve> cmsLoadEmbeddedCurve(Stream &in)
{
    const cmsSignature type = cmsReadTypeBase(in);
    if (type == "curv"_sig)
        return read_curv(in);
    if (type == "para"_sig)
        return read_para(in);
    in.fail(cmsErrorCode::unknown_extension, "Unknown curve type '%s'", cmsSignatureToText(type).data());
    return {};
}

void store_embedded_curve(Stream &out, const cmsToneCurve &curve)
{
    const Array<cmsCurveSegment> &segments = curve.segments;
    if (segments.empty() || segments[0].type < 0 || (segments.size() == 2 && segments[1].type == sampled_segment)) {
        cmsWriteTypeBase(out, "curv"_sig);
        write_curv(out, curve);
    } else {
        cmsWriteTypeBase(out, "para"_sig);
        write_para(out, curve);
    }
}

} // namespace kx::cms
