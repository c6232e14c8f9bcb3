/*
 * Maps a tag's signature to the descriptor that lists the types allowed for it, and picks the type
 * in which a value is written. A lookup asks the context's plug-ins first and then scans a
 * constant table of groups, in which related tags share one descriptor. The choice of type goes
 * through the descriptor's decide function, or takes the first listed type if there is none. The
 * decide functions get the value as an untyped pointer and cast it unchecked, so descriptor and
 * value must belong together.
 */
#include "cms/tags/descriptors.h"

#include "cms/pipeline/pipeline.h"
#include "cms/tags/curve_types.h"
#include "cms/tags/tag_type.h"

namespace kx::cms {
namespace {

cmsSignature cmsDecideText(cmsEngineContext *, double version, const void *)
{
    return version >= 4 ? "mluc"_sig : "text"_sig;
}

cmsSignature cmsDecideTextDescription(cmsEngineContext *, double version, const void *)
{
    return version >= 4 ? "mluc"_sig : "desc"_sig;
}

// Only a lone segment of type 1 to 5 can go out as a formula, and only from version 4 on. Type 4
// gives 'para' in a 4.3 profile but 'curv' in a 2.1 profile; a type of 0, below 0 or above 5 gives
// 'curv' in both.
cmsSignature cmsDecideCurve(cmsEngineContext *, double version, const void *value)
{
    const cmsCurveSegment *segment = static_cast<const cmsToneCurve *>(value)->single_segment();
    const bool is_formula = segment && segment->type > 0 && segment->type <= last_stored_formula;
    return version >= 4 && is_formula ? "para"_sig : "curv"_sig;
}

cmsSignature version_2_lut_type(const void *value)
{
    return static_cast<const cmsPipelineRecord *>(value)->save_as_8_bit ? "mft1"_sig : "mft2"_sig;
}

cmsSignature cmsDecideLutAtoB(cmsEngineContext *, double version, const void *value)
{
    // From version 4 on the 8-bit flag has no say in the type; the writer of 'mAB ' turns it into
    // a precision byte instead.
    return version >= 4 ? "mAB "_sig : version_2_lut_type(value);
}

cmsSignature cmsDecideLutBtoA(cmsEngineContext *, double version, const void *value)
{
    return version >= 4 ? "mBA "_sig : version_2_lut_type(value);
}

struct TagGroup {
    // Unused places are zero. The D2B and B2D group fills all eight, so a longer group needs a
    // larger array.
    std::array<cmsSignature, 8> tags;
    cmsTagDescriptor descriptor;
};

// The order of the types matters where no decide function follows, because the first is then the
// one written. The broken XYZ and curve types are accepted for their tags but never chosen here
// for writing.
constexpr TagGroup built_in_tags[] = {
    {{"A2B0"_sig, "A2B1"_sig, "A2B2"_sig}, {{"mft2"_sig, "mAB "_sig, "mft1"_sig}, cmsDecideLutAtoB}},
    {{"B2A0"_sig, "B2A1"_sig, "B2A2"_sig, "gamt"_sig, "pre0"_sig, "pre1"_sig, "pre2"_sig},
     {{"mft2"_sig, "mBA "_sig, "mft1"_sig}, cmsDecideLutBtoA}},
    {{"D2B0"_sig, "D2B1"_sig, "D2B2"_sig, "D2B3"_sig, "B2D0"_sig, "B2D1"_sig, "B2D2"_sig, "B2D3"_sig}, {{"mpet"_sig}}},
    {{"rXYZ"_sig, "gXYZ"_sig, "bXYZ"_sig, "bkpt"_sig, "wtpt"_sig}, {{"XYZ "_sig, CMS_BROKEN_XYZ_TYPE}}},
    {{"lumi"_sig}, {{"XYZ "_sig}}},
    {{"rTRC"_sig, "gTRC"_sig, "bTRC"_sig}, {{"curv"_sig, "para"_sig, CMS_BROKEN_CURVE_TYPE}, cmsDecideCurve}},
    {{"kTRC"_sig}, {{"curv"_sig, "para"_sig}, cmsDecideCurve}},
    {{"chad"_sig, "arts"_sig}, {.types = {"sf32"_sig}, .element_count = 9}},
    {{"cprt"_sig}, {{"text"_sig, "mluc"_sig, "desc"_sig}, cmsDecideText}},
    {{"dmnd"_sig, "dmdd"_sig, "desc"_sig, "vued"_sig},
     {{"desc"_sig, "mluc"_sig, "text"_sig}, cmsDecideTextDescription}},
    {{"targ"_sig}, {{"text"_sig}}},
    {{"scrd"_sig}, {{"desc"_sig}}},
    {{"dscm"_sig}, {{"mluc"_sig}}},
    {{"calt"_sig, "dtim"_sig}, {{"dtim"_sig}}},
    {{"clrt"_sig, "clot"_sig}, {{"clrt"_sig}}},
    {{"tech"_sig, "ciis"_sig, "rig0"_sig, "rig2"_sig}, {{"sig "_sig}}},
    {{"psd0"_sig, "psd1"_sig, "psd2"_sig, "psd3"_sig, "ps2s"_sig, "ps2i"_sig}, {{"data"_sig}}},
    {{"meta"_sig}, {{"dict"_sig}}},
    {{"chrm"_sig}, {{"chrm"_sig}}},
    {{"clro"_sig}, {{"clro"_sig}}},
    {{"ncl2"_sig}, {{"ncl2"_sig}}},
    {{"pseq"_sig}, {{"pseq"_sig}}},
    {{"psid"_sig}, {{"psid"_sig}}},
    {{"meas"_sig}, {{"meas"_sig}}},
    {{"bfd "_sig}, {{"bfd "_sig}}},
    {{"crdi"_sig}, {{"crdi"_sig}}},
    {{"view"_sig}, {{"view"_sig}}},
    {{"scrn"_sig}, {{"scrn"_sig}}},
    {{"vcgt"_sig}, {{"vcgt"_sig}}},
};

bool lists(std::span<const cmsSignature> signatures, cmsSignature wanted)
{
    // Zero is refused first, since it would otherwise match the zeros that fill up the arrays of
    // tags and types.
    return wanted != 0 && std::find(signatures.begin(), signatures.end(), wanted) != signatures.end();
}

} // namespace

const cmsTagDescriptor *cmsFindTagDescriptor(cmsEngineContext *ctx, cmsSignature tag)
{
    if (const auto *plugin =
            resolve(ctx).tags.find([tag](const cmsTagPlugin &candidate) { return candidate.tag == tag; }))
        return &plugin->descriptor;
    for (const TagGroup &group : built_in_tags)
        if (lists(group.tags, tag))
            return &group.descriptor;
    return nullptr;
}

bool cmsTagTypeAllowed(const cmsTagDescriptor &descriptor, cmsSignature type)
{
    return lists(descriptor.types, type);
}

cmsSignature type_to_write(cmsEngineContext *ctx, const cmsTagDescriptor &descriptor, double version, const void *value)
{
    return descriptor.decide ? descriptor.decide(ctx, version, value) : descriptor.types[0];
}

} // namespace kx::cms
