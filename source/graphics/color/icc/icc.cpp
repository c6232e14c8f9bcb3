/*
 * Opens ICC profiles and wraps them in colour spaces. Bytes from a file, a stream, a caller's
 * buffer or the built-in table all end up in new_space_from_profile, which has the engine open
 * them and checks the number of components. The space then owns the profile record, and the record
 * holds a reference to the bytes and the engine's handle until the space is dropped.
 * kx_new_icc_colorspace turns errors in making the space into null, but reading a file or stream
 * happens before that.
 */
#include "graphics/color/icc/icc.h"

#include "graphics/color/colorspace.h"
#include "graphics/color/device_spaces.h"
#include "graphics/color/icc/builtin_profiles.h"
#include "graphics/color/icc/engine.h"
#include "graphics/refs.h"
#include "runtime/memory.h"
#include "support/bytes.h"

#include <cstring>

namespace {

constexpr size_t initial_profile_capacity = 1024;

/// A static device space serves as the model from which an ICC-backed space takes its kind and colorant names.
struct BuiltinProfile {
    const kx_colorspace *model;
    const std::string_view *bytes;
    const std::array<unsigned char, 16> *digest;
};

// BGR shares the bytes and digest of RGB, so the digest alone does not tell the two apart; the
// profile's `bgr` flag does. The order counts as well, for model_for_components.
constexpr BuiltinProfile builtin_profiles[] = {
    {&kx::static_gray, &kx::builtin_gray_profile, &kx::builtin_gray_profile_digest},
    {&kx::static_rgb, &kx::builtin_rgb_profile, &kx::builtin_rgb_profile_digest},
    {&kx::static_bgr, &kx::builtin_rgb_profile, &kx::builtin_rgb_profile_digest},
    {&kx::static_cmyk, &kx::builtin_cmyk_profile, &kx::builtin_cmyk_profile_digest},
    {&kx::static_lab, &kx::builtin_lab_profile, &kx::builtin_lab_profile_digest},
};

// Compares whole names with those of the static spaces. A null name matches none.
const BuiltinProfile *find_builtin_profile(const char *name)
{
    for (const BuiltinProfile &builtin : builtin_profiles) {
        if (name && std::strcmp(name, builtin.model->name) == 0)
            return &builtin;
    }
    return nullptr;
}

// The first match wins, so 3 components give RGB, which stands before BGR and Lab. A count that no
// device space has, such as 2, gives null, and the new space becomes a separation without named
// colorants.
const kx_colorspace *model_for_components(int n)
{
    for (const BuiltinProfile &builtin : builtin_profiles) {
        if (builtin.model->n == n)
            return builtin.model;
    }
    return nullptr;
}

void drop_profile_of(kx_context *ctx, kx_colorspace *cs)
{
    kx_drop_icc_profile(ctx, static_cast<kx_icc_profile *>(cs->data));
}

/// `device` is the device space that the profile is for, if any.
kx_colorspace *new_space_from_profile(kx_context *ctx, const char *name, int n, kx_buffer *bytes,
                                      const kx_colorspace *device,
                                      const std::array<unsigned char, 16> *digest = nullptr)
{
    auto profile = kx::open_icc_profile(ctx, bytes, kx_colorspace_is_bgr(ctx, device), digest);
    // An `n` of 0 accepts whatever count the profile has, while 3 with a four-component profile
    // gives null. A device space must also agree with its profile. On refusal the Ref closes the
    // profile.
    if (profile->n <= 0 || (n != 0 && n != profile->n) || (device && device->n != profile->n))
        return nullptr;

    const kx_colorspace *model = device ? device : model_for_components(profile->n);
    const kx_colorspace_kind kind = model ? model->kind : KX_COLORSPACE_SEPARATION;
    const int flags = KX_COLORSPACE_IS_ICC | (device ? KX_COLORSPACE_IS_DEVICE : 0);
    // Lab components do not run from 0 to 1 as the others do, so they need a clamp of their own.
    const auto clamp = kind == KX_COLORSPACE_LAB ? kx::normalise_lab : kx::clamp_to_unit_range;
    kx::Ref cs{ctx, kx_new_colorspace(ctx, name, kind, flags, profile->n, nullptr, nullptr, nullptr, clamp,
                                      drop_profile_of, nullptr, sizeof(kx_icc_profile))};
    // From here the space's drop callback releases the profile. Until then the Ref does, should
    // making the space throw; and `cs` is itself held by a Ref in case naming a colorant throws.
    cs->data = profile.release();
    for (int i = 0; model && i < model->n; ++i)
        kx_colorspace_name_colorant(ctx, cs.get(), i, model->colorant[i]);
    return cs.release();
}

kx_colorspace *new_builtin_space(kx_context *ctx, const char *name, int n)
{
    const BuiltinProfile *builtin = find_builtin_profile(name);
    if (!builtin)
        return nullptr;
    const kx::Bytes data = kx::as_bytes(*builtin->bytes);
    // The buffer refers to the static bytes without copying them, which works because they last as
    // long as the program.
    const kx::Ref bytes{ctx, kx_new_buffer_from_shared_data(ctx, data.data(), data.size())};
    // Every context makes these, and working out the digests of their profiles was a third of making one.
    return new_space_from_profile(ctx, name, n, bytes.get(), builtin->model, builtin->digest);
}

} // namespace

namespace kx {

// The record belongs to a Ref from the start, so when the engine refuses the profile, the throw
// also frees the record and its reference to the buffer. The caller keeps its own reference to
// `bytes`.
Ref<kx_icc_profile> open_icc_profile(kx_context *ctx, kx_buffer *bytes, bool bgr,
                                     const std::array<unsigned char, 16> *digest)
{
    Ref profile{ctx, make<kx_icc_profile>(ctx)};
    profile->bgr = bgr;
    profile->buffer = kx_keep_buffer(ctx, bytes);
    if (digest)
        std::ranges::copy(*digest, profile->digest);
    else
        kx_md5_buffer(ctx, bytes, profile->digest);
    // Comes last, so that the engine is handed a record with its buffer, digest and `bgr` already
    // set.
    call_color_engine(ctx, &kx_cmm_engine::init_profile, profile.get());
    return profile;
}

// The result is borrowed from the space and lasts no longer than it. The flag must be tested
// before the cast, because `data` holds another type in other spaces, such as the calibrated ones.
const kx_icc_profile *icc_profile_of(const kx_colorspace *cs)
{
    return cs && (cs->flags & KX_COLORSPACE_IS_ICC) ? static_cast<const kx_icc_profile *>(cs->data) : nullptr;
}

} // namespace kx

void kx_drop_icc_profile(kx_context *ctx, kx_icc_profile *profile)
{
    if (!profile)
        return;
    // Without a handle the engine has nothing to close. Otherwise it must do so first, as it is
    // passed the record that is destroyed below.
    if (profile->handle)
        kx::release_to_color_engine(ctx, &kx_cmm_engine::fin_profile, profile);
    kx_drop_buffer(ctx, profile->buffer);
    kx::destroy(ctx, profile);
}

kx_colorspace *kx_new_icc_colorspace(kx_context *ctx, const char *name, int n, kx_buffer *buffer)
{
    if (!kx_get_cmm_engine(ctx))
        return nullptr;
    kx_colorspace *cs = nullptr;
    // Anything thrown while the profile is opened or the space made ends here, so callers must
    // test for null. install_engine does, and throws an error of its own.
    const auto failure = kx::contain(ctx, [&] {
        cs = buffer ? new_space_from_profile(ctx, name, n, buffer, nullptr) : new_builtin_space(ctx, name, n);
    });
    return failure ? nullptr : cs;
}

kx_colorspace *kx_new_icc_colorspace_from_file(kx_context *ctx, const char *name, const char *path)
{
    const kx::Ref bytes{ctx, kx_read_file(ctx, path)};
    // A count of 0 accepts any number of components. The local reference to the bytes can go on
    // return, since the profile has taken its own.
    return kx_new_icc_colorspace(ctx, name, 0, bytes.get());
}

kx_colorspace *kx_new_icc_colorspace_from_stream(kx_context *ctx, const char *name, kx_stream *stream)
{
    const kx::Ref bytes{ctx, kx_read_all(ctx, stream, initial_profile_capacity)};
    return kx_new_icc_colorspace(ctx, name, 0, bytes.get());
}

// The buffer still belongs to the profile, and no reference is added for the caller. Spaces that
// are not ICC-backed give null.
kx_buffer *kx_icc_data_from_icc_colorspace(kx_context *, const kx_colorspace *cs)
{
    const kx_icc_profile *profile = kx::icc_profile_of(cs);
    return profile ? profile->buffer : nullptr;
}
