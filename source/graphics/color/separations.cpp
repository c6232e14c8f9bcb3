/*
 * Keeps reference-counted sets of named separations and works out what colours become when a
 * destination has process components followed by separations. Entries enter a set through one
 * append routine, and their order is the order of the separation values in a pixel, so the name
 * lookup and the mixing code rely on it. Converting a colour first sends each named component to
 * the separation or process colorant of that name, then converts what found no match and mixes it
 * into the process values. A null set mostly reads as an empty one, while access to an entry by
 * index checks the range and throws.
 */
#include "graphics/color/separations.h"

#include "graphics/color/colorspace.h"
#include "graphics/pixel.h"
#include "graphics/refs.h"
#include "runtime/memory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>

namespace kx {

// Copying an entry copies only its pointers. The append function gives the stored copy its own
// name and its own reference to cs, and kx_drop_separations releases both.
struct Separation {
    char *name = nullptr;
    kx_colorspace *cs = nullptr; // Null when only the equivalents are known.
    // The component of cs that stands for this ink; kx_separation_equivalent sets it to 1 to get
    // the solid colour.
    uint8_t colorant = 0;
    // Packed with the first component in the lowest byte, as is cmyk.
    uint32_t rgba = 0;
    uint32_t cmyk = 0;
    kx_separation_behavior behavior = KX_SEPARATION_COMPOSITE;
    bool stays_listed = false; // Disabled in a set that is not controllable.
};

} // namespace kx

struct kx_separations {
    int refs = 1;
    int count = 0;
    bool controllable = false;
    // Only the first count entries are in use.
    std::array<kx::Separation, KX_MAX_SEPARATIONS> entries;
};

namespace {

using kx::Separation;

std::span<const Separation> entries_of(const kx_separations *seps)
{
    return seps ? std::span{seps->entries}.first(seps->count) : std::span<const Separation>{};
}

int count_behavior(std::span<const Separation> entries, kx_separation_behavior behavior)
{
    return static_cast<int>(std::ranges::count(entries, behavior, &Separation::behavior));
}

const Separation &entry_at(kx_context *ctx, const kx_separations *seps, int i, const char *action)
{
    if (!seps || i < 0 || i >= seps->count)
        kx_throw(ctx, KX_ERROR_GENERIC, "can't %s non-existent separation", action);
    return seps->entries[i];
}

void append(kx_context *ctx, kx_separations *seps, const char *name, Separation entry)
{
    if (!seps)
        kx_throw(ctx, KX_ERROR_GENERIC, "can't add to non-existent separations");
    // The limit is tested before the name is duplicated, so a full set throws with nothing
    // allocated.
    if (seps->count == KX_MAX_SEPARATIONS)
        kx_throw(ctx, KX_ERROR_GENERIC, "too many separations");
    entry.name = name ? kx_strdup(ctx, name) : nullptr;
    kx_keep_colorspace(ctx, entry.cs);
    // The count goes up last, so a throw while copying the name leaves the set unchanged.
    seps->entries[seps->count++] = entry;
}

/// A colour that is being put together from named colorants: process values, then one value for each separation.
class InkMix {
public:
    // The caller's array must have room for the process components and all separations: 4 + 2 = 6
    // floats for a four-component space with two separations.
    InkMix(kx_context *ctx, const kx_colorspace *cs, const kx_separations *seps, float *values)
        : cs_{cs}, seps_{seps}, process_count_{kx_colorspace_n(ctx, cs)},
          blank_{kx_colorspace_is_subtractive(ctx, cs) ? 0.0f : 1.0f}, values_{values,
                                                                               process_count_ + entries_of(seps).size()}
    {
        std::ranges::fill(values_, 0.0f);
        std::fill_n(values, process_count_, blank_);
    }

    /// Answers false when the destination has no colorant of that name.
    bool add_named(const char *name, float value)
    {
        // The search resumes after the last match so that repeated names fill successive entries.
        // With two entries called Gold, the first Gold value goes to entry 0, the second to entry
        // 1, and a third wraps round to entry 0.
        if (const int index = kx::find_separation(seps_, name, next_separation_); index >= 0) {
            values_[process_count_ + index] = kx::clamp_unit(value);
            next_separation_ = index + 1;
            return true;
        }
        const int index = kx::find_colorant(cs_, name);
        if (index >= 0)
            add_process(index, value);
        return index >= 0;
    }

    // Adds to what is already there. With a blank of 1, mixing in 0.4 gives 0.4, and then 0.7
    // gives 0.4 - 1 + 0.7 = 0.1; with a blank of 0 the same two values sum to 1.1 and are clamped
    // to 1.
    void add_color(const float *color)
    {
        for (int k = 0; k < process_count_; ++k)
            add_process(k, color[k]);
    }

    void set_all(float value) { std::ranges::fill(values_, kx::clamp_unit(value)); }

private:
    /// Colours mix by how far each lies from blank paper.
    void add_process(int k, float value) { values_[k] = kx::clamp_unit(values_[k] - blank_ + value); }

    const kx_colorspace *cs_;
    const kx_separations *seps_;
    // Must stay declared ahead of values_, whose length is computed from it during construction.
    int process_count_;
    float blank_;
    std::span<float> values_;
    int next_separation_ = 0;
};

} // namespace

int kx::find_separation(const kx_separations *seps, const char *name, int start)
{
    // With three entries and a start of 2 the order is 2, 0, 1. A start equal to the count is fine
    // because of the modulo, and an empty set never reaches the division.
    for (int step = 0; seps && step < seps->count; ++step) {
        const int index = (start + step) % seps->count;
        const char *candidate = seps->entries[index].name;
        if (candidate && std::strcmp(candidate, name) == 0)
            return index;
    }
    return -1;
}

// The index is not checked here and must be within the set. For the behaviours spot, disabled,
// spot, index 2 has one spot before it and so gets position 1.
int kx::spot_position(const kx_separations &seps, int index)
{
    const bool is_spot = seps.entries[index].behavior == KX_SEPARATION_SPOT;
    return is_spot ? count_behavior(entries_of(&seps).first(index), KX_SEPARATION_SPOT) : -1;
}

kx_separations *kx_new_separations(kx_context *ctx, int controllable)
{
    auto *seps = kx::make<kx_separations>(ctx);
    seps->controllable = controllable != 0;
    return seps;
}

kx_separations *kx_keep_separations(kx_context *ctx, kx_separations *seps)
{
    return kx::keep_counted(ctx, seps);
}

void kx_drop_separations(kx_context *ctx, kx_separations *seps)
{
    if (!kx::drop_counted(ctx, seps))
        return;
    for (const Separation &entry : entries_of(seps)) {
        kx_free(ctx, entry.name);
        kx_drop_colorspace(ctx, entry.cs);
    }
    kx::destroy(ctx, seps);
}

void kx_add_separation(kx_context *ctx, kx_separations *seps, const char *name, kx_colorspace *cs, int colorant)
{
    append(ctx, seps, name, {.cs = cs, .colorant = static_cast<uint8_t>(colorant)});
}

void kx_add_separation_equivalents(kx_context *ctx, kx_separations *seps, uint32_t rgba, uint32_t cmyk,
                                   const char *name)
{
    append(ctx, seps, name, {.rgba = rgba, .cmyk = cmyk});
}

int kx_count_separations(kx_context *, const kx_separations *seps)
{
    return seps ? seps->count : 0;
}

// Only spots count as active; composite and disabled separations do not.
int kx_count_active_separations(kx_context *, const kx_separations *seps)
{
    return count_behavior(entries_of(seps), KX_SEPARATION_SPOT);
}

const char *kx_separation_name(kx_context *ctx, const kx_separations *seps, int i)
{
    return entry_at(ctx, seps, i, "access").name;
}

kx_separation_behavior kx_separation_current_behavior(kx_context *ctx, const kx_separations *seps, int i)
{
    return entry_at(ctx, seps, i, "disable").behavior;
}

void kx_set_separation_behavior(kx_context *ctx, kx_separations *seps, int i, kx_separation_behavior behavior)
{
    // Returning early for an unchanged behaviour avoids emptying the store for nothing. The call
    // also checks the set and the index for the writes below.
    if (entry_at(ctx, seps, i, "control").behavior == behavior)
        return;
    seps->entries[i].behavior = behavior;
    seps->entries[i].stays_listed = behavior == KX_SEPARATION_DISABLED && !seps->controllable;
    // Anything that was rendered may depend on it.
    kx_empty_store(ctx);
}

void kx_separation_equivalent(kx_context *ctx, const kx_separations *seps, int i, const kx_color_params *params,
                              const kx_colorspace *ds, const kx_colorspace *proof, float *out)
{
    const Separation &entry = entry_at(ctx, seps, i, "access");
    if (entry.cs) {
        std::array<float, KX_MAX_COLORS> solid{};
        // A colorant number beyond the array leaves every component at zero.
        if (entry.colorant < solid.size())
            solid[entry.colorant] = 1;
        kx_convert_color(ctx, params, proof, ds, out, entry.cs, solid.data());
        return;
    }

    const int n = kx_colorspace_n(ctx, ds);
    // Without a colour space only the packed equivalents are left, and they exist for three and
    // four components alone.
    if (n != 3 && n != 4)
        kx_throw(ctx, KX_ERROR_GENERIC, "Cannot return equivalent in this colorspace");
    // For example, rgba 0x000000FF yields 1, 0, 0: red comes from the low byte, and the top byte
    // is not read for three components.
    const uint32_t packed = n == 3 ? entry.rgba : entry.cmyk;
    for (int k = 0; k < n; ++k)
        out[k] = kx::unit_from_sample(packed >> 8 * k & 0xFF);
    if (kx_colorspace_is_bgr(ctx, ds))
        std::swap(out[0], out[2]);
}

void kx_convert_separation_colors(kx_context *ctx, const kx_color_params *params, const kx_colorspace *dst_cs,
                                  const kx_separations *dst_seps, float *dst_values, const kx_colorspace *src_cs,
                                  const float *src_values)
{
    using namespace std::string_view_literals;
    InkMix mix{ctx, dst_cs, dst_seps, dst_values};
    if (src_cs->colorant[0] && src_cs->colorant[0] == "All"sv) {
        if (src_cs->n > 1)
            kx_warn(ctx, "All found in DeviceN space");
        mix.set_all(src_values[0]);
        return;
    }

    // Components without a match are converted together in one colour. Matched ones stay zero in
    // it, since their ink is already in the mix and would otherwise be laid down twice.
    std::array<float, KX_MAX_COLORS> unmatched{};
    bool any_unmatched = false;
    for (int i = 0; i < src_cs->n; ++i) {
        const char *name = src_cs->colorant[i];
        // Components that have no name or are called None leave no mark.
        if (name && name != "None"sv && !mix.add_named(name, src_values[i])) {
            unmatched[i] = src_values[i];
            any_unmatched = true;
        }
    }
    if (any_unmatched) {
        std::array<float, KX_MAX_COLORS> converted{};
        kx_convert_color(ctx, params, nullptr, dst_cs, converted.data(), src_cs, unmatched.data());
        mix.add_color(converted.data());
    }
}

// The caller owns a reference to the result, which may be the same set. An empty or null set gives
// null.
kx_separations *kx_clone_separations_for_overprint(kx_context *ctx, kx_separations *seps)
{
    if (entries_of(seps).empty())
        return nullptr;
    if (count_behavior(entries_of(seps), KX_SEPARATION_COMPOSITE) == 0)
        return kx_keep_separations(ctx, seps);

    kx::Ref clone{ctx, kx_new_separations(ctx, 0)};
    // Each entry is a copy, so turning composites into spots leaves the source set alone.
    for (Separation entry : entries_of(seps)) {
        if (entry.behavior == KX_SEPARATION_COMPOSITE)
            entry.behavior = KX_SEPARATION_SPOT;
        // Disabled entries of a controllable set are left out, so indices can shift: composite A,
        // disabled B, spot C becomes A, C, and C moves from 2 to 1.
        if (entry.behavior == KX_SEPARATION_SPOT || entry.stays_listed)
            append(ctx, clone.get(), entry.name, entry);
    }
    return clone.release();
}
