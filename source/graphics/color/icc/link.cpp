#include "graphics/color/icc/link.h"

#include "graphics/color/colorspace.h"
#include "graphics/color/icc/engine.h"
#include "graphics/color/icc/icc.h"
#include "kelvo/crypt.h"
#include "kelvo/format.h"
#include "runtime/memory.h"
#include "runtime/store.h"
#include "support/ascii.h"
#include "support/gate.h"
#include "support/rw_lock.h"
#include "support/work_share.h"

#include <array>

namespace {

using Digest = std::array<uint8_t, 16>;

struct LinkRequest {
    const kx_icc_profile &dst;
    const kx_icc_profile &src;
    const kx_icc_profile *proof;
    const kx_color_params &params;
    kx::LinkFormat format;
};

/// Everything that tells one link from another, in the bytes that a store hash has room for.
struct LinkIdentity {
    Digest src;
    Digest dst; // With a proof, the digest of the two digests.
    uint8_t intent;
    uint8_t switches;
    uint8_t src_extras;
    uint8_t dst_extras;

    bool operator==(const LinkIdentity &) const = default;
};

struct kx_icc_link_key {
    int refs;
    LinkIdentity identity;
};

/// Every conversion that is a copy shares this link, which spares the commonest case a visit to the store.
constinit kx_icc_link identity_link{.storable = {-1, nullptr}, .is_identity = 1};

Digest digest_of(const kx_icc_profile &profile)
{
    return std::to_array(profile.digest);
}

Digest digest_of(const kx_icc_profile &first, const kx_icc_profile &second)
{
    kx_md5 md5;
    kx_md5_init(&md5);
    kx_md5_update(&md5, first.digest, sizeof first.digest);
    kx_md5_update(&md5, second.digest, sizeof second.digest);
    Digest digest;
    kx_md5_final(&md5, digest.data());
    return digest;
}

LinkIdentity identity_of(const LinkRequest &request)
{
    int switches = 0;
    for (const bool on : {request.params.bp != 0, request.format.depth == 2, request.format.copy_spots,
                          request.proof != nullptr, request.src.bgr != 0, request.dst.bgr != 0})
        switches = switches << 1 | on;
    return {.src = digest_of(request.src),
            .dst = request.proof ? digest_of(request.dst, *request.proof) : digest_of(request.dst),
            .intent = request.params.ri,
            .switches = static_cast<uint8_t>(switches),
            .src_extras = static_cast<uint8_t>(request.format.src_extras),
            .dst_extras = static_cast<uint8_t>(request.format.dst_extras)};
}

kx_icc_link_key *as_key(void *key)
{
    return static_cast<kx_icc_link_key *>(key);
}

void drop_key(kx_context *ctx, void *key)
{
    if (kx::drop_counted(ctx, as_key(key)))
        kx_free(ctx, key);
}

std::array<char, 33> hex_of(const Digest &digest)
{
    std::array<char, 33> text{};
    for (size_t i = 0; i < digest.size(); ++i) {
        text[2 * i] = kx::lower_hex_digits[digest[i] >> 4];
        text[2 * i + 1] = kx::lower_hex_digits[digest[i] & 15];
    }
    return text;
}

void format_key(kx_context *, char *text, size_t size, void *key)
{
    const LinkIdentity &identity = as_key(key)->identity;
    kx_snprintf(text, size, "(link src_md5=%s dst_md5=%s)", hex_of(identity.src).data(), hex_of(identity.dst).data());
}

constexpr kx_store_type link_store_type{
    .make_hash_key = [](kx_context *, kx_store_hash *hash,
                        void *key) { return kx::fill_store_hash(hash, as_key(key)->identity); },
    .keep_key = [](kx_context *ctx, void *key) -> void * { return kx::keep_counted(ctx, as_key(key)); },
    .drop_key = drop_key,
    .cmp_key = [](kx_context *, void *a, void *b) -> int { return as_key(a)->identity != as_key(b)->identity; },
    .format_key = format_key,
    .needs_reap = nullptr,
};

void kx_free_icc_link(kx_context *ctx, kx_storable *storable)
{
    auto *link = reinterpret_cast<kx_icc_link *>(storable);
    kx::release_to_color_engine(ctx, &kx_cmm_engine::fin_link, link);
    kx::destroy(ctx, link);
}

kx::Ref<kx_icc_link> kx_make_icc_link(kx_context *ctx, const LinkRequest &request)
{
    if (!ctx->cmm_instance)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot link color profiles without a color engine");
    const kx::LinkFormat &format = request.format;
    auto link = kx::make_owned<kx_icc_link>(ctx);
    *link = {{1, kx_free_icc_link}, format.depth, format.src_extras, format.dst_extras, format.copy_spots};
    kx::call_color_engine(ctx, &kx_cmm_engine::init_link, link.get(), &request.dst, format.dst_extras, &request.src,
                          format.src_extras, request.proof, &request.params, 0, format.depth, format.copy_spots);
    return {ctx, link.release()};
}

/// A link that a thread is making for a store with the built-in engine. Threads that each open a document want the
/// same few links as they start, and making one takes milliseconds, so the others wait for its maker and find it in
/// the store. While they wait, they sample some of the nodes of the link's table, which is most of the making. A
/// host's engine may take locks of its own while it makes a link, which a thread that would wait for it may hold, so
/// with such an engine each thread makes the link it misses.
struct Making {
    const kx_store *store;
    LinkIdentity identity;
    bool busy;
    int waiters;         ///< The slot is not claimed again until they have all left it.
    kx::Gate done;       ///< Shut by the maker until its link is stored or it has given up.
    kx::WorkShare share; ///< Of the maker, with its waiters.
};

constinit kx::RwLock making_lock; // Guards the slots but for `done` and `share` (docs/architecture.md, "Threads").
constinit std::array<Making, 8> makings{};

/// The slot of a link that another thread is making, or else a slot claimed for this one, or neither when all are
/// busy.
struct Claim {
    Making *other;
    Making *own;
};

Claim claim_making(const kx_store *store, const LinkIdentity &identity)
{
    making_lock.lock();
    const kx::Defer unlock{[] { making_lock.unlock(); }};
    for (Making &making : makings) {
        if (making.busy && making.store == store && making.identity == identity) {
            ++making.waiters;
            return {&making, nullptr};
        }
    }
    for (Making &making : makings) {
        if (!making.busy && making.waiters == 0) {
            making.done.shut();
            making.share.start();
            making.store = store;
            making.identity = identity;
            making.busy = true;
            return {nullptr, &making};
        }
    }
    return {};
}

void finish_making(Making *making)
{
    if (!making)
        return;
    // Opened under the lock, so that no thread claims the slot in between and finds its gate opened.
    making_lock.lock();
    making->busy = false;
    making->share.finish();
    making->done.open();
    making_lock.unlock();
}

/// Helps the maker of the link, and waits until it is done.
void wait_for(Making &making)
{
    making.share.help();
    making.done.wait();
    making_lock.lock();
    --making.waiters;
    making_lock.unlock();
}

kx_icc_link *find_or_make_link(kx_context *ctx, const LinkRequest &request)
{
    kx_icc_link_key wanted{1, identity_of(request)};
    const bool builtin = kx_get_cmm_engine(ctx) == &kx::builtin_color_engine;
    for (;;) {
        if (void *stored = kx_find_item(ctx, kx_free_icc_link, &wanted, &link_store_type))
            return static_cast<kx_icc_link *>(stored);
        const Claim claim = builtin ? claim_making(ctx->store, wanted.identity) : Claim{};
        if (!claim.other) {
            const kx::Defer finish{[&] { finish_making(claim.own); }};
            const kx::SharingWork sharing{claim.own ? &claim.own->share : nullptr};
            auto *key = kx::make<kx_icc_link_key>(ctx, wanted);
            const kx::Defer release_key{[&] { drop_key(ctx, key); }};
            auto link = kx_make_icc_link(ctx, request);
            void *earlier = kx_store_item(ctx, key, link.get(), sizeof *link, &link_store_type);
            return earlier ? static_cast<kx_icc_link *>(earlier) : link.release();
        }
        wait_for(*claim.other);
    }
}

const kx_icc_profile &profile_for(kx_context *ctx, const kx_colorspace *cs)
{
    cs = kx::find_profiled_space(cs);
    const kx_icc_profile *profile =
        kx_colorspace_is_cal(ctx, cs) ? kx::calibration_profile_of(ctx, *cs) : kx::icc_profile_of(cs);
    if (!profile)
        kx_throw(ctx, KX_ERROR_GENERIC, "Profile missing during link creation");
    return *profile;
}

} // namespace

kx_icc_link *kx_icc_link_for_pair(kx_context *ctx, const kx_colorspace *ds, const kx_colorspace *ss,
                                  const kx_colorspace *proof, const kx_color_params *params, kx::LinkFormat format)
{
    if (proof && !kx_colorspace_is_icc(ctx, proof))
        kx_throw(ctx, KX_ERROR_GENERIC, "proof colorspace must be ICC-backed");
    const kx_icc_profile &src = profile_for(ctx, ss);
    const kx_icc_profile &dst = profile_for(ctx, ds);
    if (!proof && src.bgr == dst.bgr && digest_of(src) == digest_of(dst))
        return &identity_link;
    return find_or_make_link(
        ctx, {dst, src, kx::icc_profile_of(proof), params ? *params : *kx_default_color_params(ctx), format});
}

void kx_drop_icc_link(kx_context *ctx, kx_icc_link *link)
{
    if (link && link != &identity_link)
        kx_drop_storable(ctx, &link->storable);
}
