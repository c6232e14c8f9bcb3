/*
 * Turns a chain of profiles into a transform that is ready to run, and runs it. The creating
 * functions gather their profiles into chain steps and meet in cmsBuildTransform, which checks the
 * pixel formats against the spaces at the chain's ends, links a pipeline, and hands it to
 * cmsAllocTransform for optimising and for the choice of formatters and worker. The order matters,
 * because the worker is picked from the settled formats, flags and pipeline. A step that fails
 * ends the build with an empty owner. Running a transform is then a single call to the stored
 * worker.
 */
#include "cms/transform/transform.h"

#include "cms/link/gamut.h"

namespace kx::cms {
namespace {

struct ChainEnds {
    cmsSpaceSignature entry = 0;
    cmsSpaceSignature exit = 0;
};

// Follows the colour space from step to step, with ends.exit as the space reached so far. An RGB
// to Lab profile followed by a CMYK one run towards the device gives RGB to Lab, then Lab to CMYK,
// so the ends are RGB and CMYK.
std::optional<ChainEnds> cmsEntryExitSpaces(std::span<const ChainStep> chain)
{
    ChainEnds ends;
    for (size_t i = 0; i < chain.size(); ++i) {
        if (!chain[i].profile)
            return std::nullopt;
        const ProfileHeader &header = chain[i].profile->header;
        ChainEnds step{header.colour_space, header.pcs};
        // A named-colour profile is entered by a colour index, hence the one-channel space. Alone
        // it leads to its device colours; in a longer chain it leads to the connection space that
        // the next step needs.
        if (header.device_class == "nmcl"_sig)
            step = {"1CLR"_sig, chain.size() == 1 ? header.colour_space : header.pcs};
        else if (runs_to_device(chain, i, ends.exit))
            step = {header.pcs, header.colour_space};
        // The entry is fixed by the first step, while the exit moves on with every step and feeds
        // the next runs_to_device call.
        ends = {i == 0 ? step.entry : ends.entry, step.exit};
    }
    return chain.empty() ? std::nullopt : std::optional{ends};
}

bool cmsFormatMatchesSpace(const PixelFormat &format, cmsSpaceSignature space)
{
    // The two Lab encodings differ in how words are scaled, not in the space, so a v2 Lab format
    // suits a Lab end. A format with no stated space suits everything.
    const cmsSpaceCode code = format.space == cmsSpaceCode::lab_v2 ? cmsSpaceCode::lab : format.space;
    return code == cmsSpaceCode::any || code == cmsSpaceCodeFromSignature(nullptr, space);
}

/// The spaces at the ends of a chain, provided that the formats suit them.
std::optional<ChainEnds> checked_ends(cmsEngineContext *ctx, std::span<const ChainStep> chain, const PixelFormat &input,
                                      const PixelFormat &output)
{
    // The missing ends are tested first, as the later branches dereference them. A null profile
    // and an empty chain get the same report.
    const auto ends = cmsEntryExitSpaces(chain);
    if (!ends)
        cmsReportError(ctx, cmsErrorCode::null, "NULL input profiles on transform");
    else if (!cmsFormatMatchesSpace(input, ends->entry))
        cmsReportError(ctx, cmsErrorCode::colour_space_check, "Wrong input color space on transform");
    else if (!cmsFormatMatchesSpace(output, ends->exit))
        cmsReportError(ctx, cmsErrorCode::colour_space_check, "Wrong output color space on transform");
    else
        return ends;
    return std::nullopt;
}

Owner<cmsPipelineRecord> checked_link(cmsEngineContext *ctx, std::span<ChainStep> chain, const ChainEnds &ends,
                                      cmsTransformFlags flags)
{
    auto pipeline = cmsLinkProfiles(ctx, chain, flags);
    if (!pipeline) {
        cmsReportError(ctx, cmsErrorCode::not_suitable, "Couldn't link the profiles");
        return {};
    }
    // Formatters move as many values as the end spaces have channels, so the pipeline must agree
    // with both. An empty pipeline has no stage that could change the count, so its two sides must
    // match as well.
    if (pipeline->inputs() != cmsSpaceChannelCount(ctx, ends.entry) ||
        pipeline->outputs() != cmsSpaceChannelCount(ctx, ends.exit) ||
        (pipeline->empty() && pipeline->inputs() != pipeline->outputs())) {
        cmsReportError(ctx, cmsErrorCode::not_suitable, "Channel count doesn't match. Profile is corrupted");
        return {};
    }
    return pipeline;
}

// Answers false so that callers can report and fail in one statement.
bool report_unsupported_format(cmsEngineContext *ctx)
{
    cmsReportError(ctx, cmsErrorCode::unknown_extension, "Unsupported raster format");
    return false;
}

// Settles the loop for transforms that no plug-in has taken over. The float loop needs both ends
// floating; a float-to-word transform goes through words. When both format words are 0 the worker
// stays null and this still succeeds, leaving the formats to be set later by
// cmsChangeBuffersFormat.
bool choose_worker(cmsEngineContext *ctx, cmsTransformHandle &transform)
{
    transform.flags |= CMS_FLAG_FORMATS_MAY_CHANGE;
    if (transform.input.floating && transform.output.floating) {
        if (!transform.input_formatters.unpack_floats || !transform.output_formatters.pack_floats)
            return report_unsupported_format(ctx);
        transform.worker = pick_float_worker(transform);
    } else if (transform.input.word() != 0 || transform.output.word() != 0) {
        if (!transform.input_formatters.unpack_words || !transform.output_formatters.pack_words)
            return report_unsupported_format(ctx);
        transform.worker = cmsPickWorker(transform);
    }
    return true;
}

/// Without a pipeline the transform only changes the format.
Owner<cmsTransformHandle> cmsAllocTransform(cmsEngineContext *ctx, Conversion conversion)
{
    auto transform = make<cmsTransformHandle>(ctx);
    if (!transform)
        return {};
    // A plug-in that declines may already have written to `worker`, so its values are dropped;
    // otherwise dispose could free user data that this transform does not own.
    const auto takes_over = [&](const cmsTransformPlugin &plugin) {
        CustomWorker worker;
        const bool taken = plugin.factory(ctx, conversion, worker);
        transform->custom = taken ? worker : CustomWorker{};
        return taken;
    };
    const bool custom = conversion.pipeline && resolve(ctx).transforms.find(takes_over);
    // Optimising is skipped once a plug-in has taken over, and there is nothing to optimise
    // without a pipeline.
    if (conversion.pipeline && !custom)
        cmsRunOptimisations(ctx, conversion);

    // Copied after the plug-ins have run, since a factory may change the conversion, and before
    // choose_worker, which reads these fields.
    transform->input = conversion.input;
    transform->output = conversion.output;
    transform->flags = conversion.flags;
    transform->intent = conversion.intent;
    transform->input_formatters = cmsFindFormatter(ctx, conversion.input);
    transform->output_formatters = cmsFindFormatter(ctx, conversion.output);
    (void)transform->pipeline.take(std::move(conversion.pipeline));
    if (custom)
        transform->worker = cmsWorkerPluginLines;
    return keep_if(custom || choose_worker(ctx, *transform), transform);
}

/// Some profiles store their white with a Y of 100 rather than 1.
cmsXYZ cmsScaleWhitePoint(cmsXYZ white)
{
    // Scales by tens until one component is at most 2: (96.42, 100, 82.49) passes through (9.642,
    // 10, 8.249) to (0.9642, 1, 0.8249). A white already near 1 is left alone.
    while (white.X > 2 && white.Y > 2 && white.Z > 2)
        white = {white.X / 10, white.Y / 10, white.Z / 10};
    return white;
}

cmsXYZ cmsTransformWhitePoint(cmsEngineContext *ctx, cmsProfileHandle &profile)
{
    const auto *white = load_tag<cmsXYZ>(ctx, profile, "wtpt"_sig);
    // A profile without a readable white point tag counts as D50.
    return white ? cmsScaleWhitePoint(*white) : cmsD50;
}

Owner<cmsProfileSequence> cmsSequenceFromProfiles(cmsEngineContext *ctx, std::span<const ChainStep> chain)
{
    auto sequence = cmsNewProfileSequence(ctx, chain.size());
    // The condition also covers a failed allocation: the loop is skipped and the empty owner is
    // returned. The profiles are dereferenced unchecked, which relies on checked_ends having
    // turned away null ones.
    for (size_t i = 0; sequence && i < chain.size(); ++i) {
        cmsProfileHandle &profile = *chain[i].profile;
        const ProfileHeader &header = profile.header;
        const auto *technology = load_tag<cmsSignature>(ctx, profile, "tech"_sig);
        const auto text = [&](cmsSignature tag) { return load_tag<cmsLocalizedText>(ctx, profile, tag); };

        cmsSequenceEntry &entry = sequence->entries[i];
        entry.identity = {header.manufacturer, header.model, header.attributes, technology ? *technology : 0,
                          header.profile_id};
        if (!entry.copy_texts(ctx, text("dmnd"_sig), text("dmdd"_sig), text("desc"_sig)))
            return {};
    }
    return sequence;
}

/// Notes what a device link made from the transform will say about the chain.
bool record_chain(cmsEngineContext *ctx, cmsTransformHandle &transform, std::span<const ChainStep> chain,
                  const ChainEnds &ends)
{
    // Needs a chain that is not empty and has no null profiles, which checked_ends has established
    // by the time cmsBuildTransform calls this.
    cmsProfileHandle &first = *chain.front().profile;
    cmsProfileHandle &last = *chain.back().profile;
    transform.entry_space = ends.entry;
    transform.exit_space = ends.exit;
    transform.entry_white = cmsTransformWhitePoint(ctx, first);
    transform.exit_white = cmsTransformWhitePoint(ctx, last);

    // A device link holds colorants for both of its sides, so its output names come from a
    // separate table; other profiles have just the one.
    const cmsSignature output_table = last.header.device_class == "link"_sig ? "clot"_sig : "clrt"_sig;
    return transform.input_colorants.copy(ctx, load_tag<cmsColorNameList>(ctx, first, "clrt"_sig)) &&
           transform.output_colorants.copy(ctx, load_tag<cmsColorNameList>(ctx, last, output_table)) &&
           (!(transform.flags & CMS_FLAG_KEEP_SEQUENCE) ||
            transform.sequence.take(cmsSequenceFromProfiles(ctx, chain)));
}

Owner<cmsTransformHandle> build_uniform(cmsEngineContext *ctx, std::span<cmsProfileHandle *const> profiles,
                                        const PixelFormat &input, const PixelFormat &output, cmsIntent intent,
                                        cmsTransformFlags flags)
{
    const bool compensate = flags & CMS_FLAG_BLACK_POINT_COMPENSATION;
    // Read once, so that all the steps share the same adaptation state as well as the same intent.
    const double adaptation_state = resolve(ctx).adaptation_state;
    Scratch<ChainStep> chain{ctx};
    for (cmsProfileHandle *profile : profiles)
        if (!chain.push(ctx, {profile, intent, compensate, adaptation_state}))
            return {};
    return cmsBuildTransform(ctx, chain, input, output, flags);
}

} // namespace

void cmsTransformHandle::dispose(cmsEngineContext *ctx)
{
    gamut_check.dispose(ctx);
    pipeline.dispose(ctx);
    input_colorants.dispose(ctx);
    output_colorants.dispose(ctx);
    sequence.dispose(ctx);
    // The plug-in's data is released through its own function, and left alone if it gave none.
    if (custom.user_data && custom.free_user_data)
        custom.free_user_data(ctx, custom.user_data);
}

Owner<cmsTransformHandle> cmsBuildTransform(cmsEngineContext *ctx, std::span<ChainStep> chain, const PixelFormat &input,
                                            const PixelFormat &output, cmsTransformFlags flags,
                                            const GamutCheck &gamut_check)
{
    // Returns before the profiles are looked at, so a null transform accepts an empty chain or
    // null profiles and gets no pipeline.
    if (flags & CMS_FLAG_NULL_TRANSFORM)
        return cmsAllocTransform(ctx, {.input = input, .output = output, .flags = flags});
    // Dropping the flag here means that the later gamut step can count on having a profile.
    if (!gamut_check.profile)
        flags &= ~CMS_FLAG_GAMUT_CHECK;
    // The workers' cache holds words, as result_for_zeros does, so a transform with a floating end
    // goes without it.
    if (input.floating || output.floating)
        flags |= CMS_FLAG_NO_CACHE;

    const auto ends = checked_ends(ctx, chain, input, output);
    auto pipeline = ends ? checked_link(ctx, chain, *ends, flags) : Owner<cmsPipelineRecord>{};
    if (!pipeline)
        return {};
    auto transform = cmsAllocTransform(ctx, {std::move(pipeline), chain.back().intent, input, output, flags});
    if (!transform || !record_chain(ctx, *transform, chain, *ends))
        return {};
    if (flags & CMS_FLAG_GAMUT_CHECK &&
        !transform->gamut_check.take(cmsNewGamutCheck(ctx, chain, ends->entry, gamut_check)))
        return {};
    // Works out the result for an all-zero pixel, so that the cache starts with a true pair. This
    // must follow the gamut check, which can turn the result into the alarm colour. It reads the
    // transform's own flags because a plug-in may have changed them.
    if (transform->pipeline && !(transform->flags & CMS_FLAG_NO_CACHE))
        cmsEvalWithGamutCheck(ctx, *transform, resolve(ctx).alarm_codes, {}, transform->result_for_zeros);
    return transform;
}

Owner<cmsTransformHandle> transform_between(cmsEngineContext *ctx, cmsProfileHandle *from, const PixelFormat &input,
                                            cmsProfileHandle *to, const PixelFormat &output, cmsIntent intent,
                                            cmsTransformFlags flags)
{
    return build_uniform(ctx, std::array{from, to}, input, output, intent, flags);
}

cmsTransformHandle *cmsCreateTransform(cmsEngineContext *ctx, cmsProfileHandle *input, cmsFormatWord input_format,
                                       cmsProfileHandle *output, cmsFormatWord output_format, cmsIntent intent,
                                       cmsTransformFlags flags)
{
    const std::array profiles{input, output};
    // A null output means a chain of the input profile alone, as for a device link. A null input
    // is still counted, and checked_ends reports it.
    return cmsCreateMultiprofileTransform(ctx, profiles.data(), output ? 2 : 1, input_format, output_format, intent,
                                          flags);
}

cmsTransformHandle *cmsCreateMultiprofileTransform(cmsEngineContext *ctx, cmsProfileHandle *const *profiles,
                                                   uint32_t count, cmsFormatWord input_format,
                                                   cmsFormatWord output_format, cmsIntent intent,
                                                   cmsTransformFlags flags)
{
    if (count < 1 || count > max_profiles) {
        cmsReportError(ctx, cmsErrorCode::range, "Wrong number of profiles. 1..255 expected, %d found.", count);
        return nullptr;
    }
    const RefusalWatch refusals{ctx};
    const PixelFormat input = PixelFormat::from_word(input_format);
    const PixelFormat output = PixelFormat::from_word(output_format);
    return unless_refused(ctx, refusals, build_uniform(ctx, {profiles, count}, input, output, intent, flags));
}

cmsFormatWord cmsTransformInputFormat(cmsEngineContext *, const cmsTransformHandle *transform)
{
    return transform ? transform->input.word() : 0;
}

cmsFormatWord cmsTransformOutputFormat(cmsEngineContext *, const cmsTransformHandle *transform)
{
    return transform ? transform->output.word() : 0;
}

bool cmsChangeBuffersFormat(cmsEngineContext *ctx, cmsTransformHandle &transform, const PixelFormat &output)
{
    if (!(transform.flags & CMS_FLAG_FORMATS_MAY_CHANGE)) {
        cmsReportError(
            ctx, cmsErrorCode::not_suitable,
            "cmsChangeBuffersFormat works only on transforms created originally with at least 16 bits of precision");
        return false;
    }
    // Looked up before the transform is touched, so that a refused format leaves it as it was.
    const Formatters output_formatters = cmsFindFormatter(ctx, output);
    if (!output_formatters.pack_words)
        return report_unsupported_format(ctx);
    // The stock unpacker exists for this layout and copies the index into the first three words.
    transform.input = {.bytes = 2, .channels = 1};
    transform.input_formatters = cmsFindFormatter(ctx, transform.input);
    transform.output = output;
    transform.output_formatters = output_formatters;
    // The earlier worker was picked for the old formats, so the choice has to be made again once
    // the new ones are stored.
    transform.worker = cmsPickWorker(transform);
    return true;
}

void cmsRunTransform(cmsEngineContext *ctx, const cmsTransformHandle *transform, const void *input, void *output,
                     uint32_t pixels)
{
    // Without a worker the output buffer is left untouched.
    if (!transform->worker || pixels == 0)
        return;
    // Planes are taken to be packed one after another: 100 pixels of 2 bytes put the second plane
    // at byte 200. Widening to size_t first keeps large counts from overflowing 32 bits. The line
    // strides stay 0, as there is one line.
    const cmsStrideRecord strides{.input_plane = size_t{pixels} * transform->input.sample_size(),
                                  .output_plane = size_t{pixels} * transform->output.sample_size()};
    transform->worker(ctx, *transform,
                      {static_cast<const uint8_t *>(input), static_cast<uint8_t *>(output), pixels, 1, strides});
}

void cmsReleaseTransform(cmsEngineContext *ctx, cmsTransformHandle *transform)
{
    destroy(ctx, transform);
}

} // namespace kx::cms
