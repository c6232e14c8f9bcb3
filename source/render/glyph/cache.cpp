#include "render/glyph/cache.h"

#include "graphics/font/font.h"
#include "kelvo/output.h"
#include "render/glyph/glyph.h"
#include "render/refs.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "support/hash.h"
#include "support/rw_lock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <optional>

namespace kx {
namespace {

/// The bytes of glyphs kept for each context that shares the cache: threads that each open a document of their own
/// need glyphs of fonts of their own.
constexpr size_t budget_per_context = 1 << 20;
constexpr size_t bucket_count = 16384;
constexpr size_t font_bucket_count = 1024;

/// The most pixels to the em at which glyphs are rendered whole, and the size that a cached glyph stays below.
constexpr int max_glyph_size = 256;

struct GlyphKey {
    kx_font *font;        ///< The font's glyph twin, so that fonts made from the same file share glyphs.
    kx_colorspace *model; ///< Null for outline fonts, whose glyphs have no colour.
    std::array<int32_t, 4> matrix;
    int gid;
    int aa;
    uint8_t subpixel_x, subpixel_y;

    bool operator==(const GlyphKey &) const = default;

    size_t bucket() const
    {
        uint64_t hash = reinterpret_cast<uintptr_t>(font);
        for (const int32_t field : {matrix[0], matrix[1], matrix[2], matrix[3], gid, subpixel_x << 8 | subpixel_y})
            hash = hash * 1000003 + static_cast<uint32_t>(field);
        return mix_bits(hash) % bucket_count;
    }
};

struct FontEntries;

/// Holds a reference to its glyph, and to the font and the model of its key.
struct kx_glyph_cache_entry {
    GlyphKey key;
    kx_glyph *glyph;
    kx_glyph_cache_entry *bucket_next;
    kx_glyph_cache_entry *lru_prev, *lru_next;
    FontEntries *font_entries;                   ///< Of the key's font.
    kx_glyph_cache_entry *font_prev, *font_next; ///< The other entries of the key's font.
    std::atomic<bool> used;                      ///< Found since it last moved to the head of the list.
};

using Entry = kx_glyph_cache_entry;

/// The entries of one font, so that the glyphs of a font that nothing else holds any longer can be evicted without
/// walking every entry of the cache while the lookups of other threads wait.
struct FontEntries {
    kx_font *font;
    Entry *first;
    FontEntries *bucket_next;

    static size_t bucket(const kx_font *font)
    {
        return mix_bits(reinterpret_cast<uintptr_t>(font)) % font_bucket_count;
    }
};

/// What unlinking took out of the cache, to be dropped once `entries` is let go.
struct Unlinked {
    Entry *entries = nullptr;     ///< Linked through lru_next.
    FontEntries *fonts = nullptr; ///< Fonts left without entries, linked through bucket_next.
};

} // namespace
} // namespace kx

// Lookups hold `entries` shared, so that threads finding glyphs do not wait for one another, and changes hold it alone
// while they link and unlink entries; what they make and drop, they make before and drop after, so no lock is taken
// under it. KX_LOCK_GLYPH_CACHE guards the count of contexts that share the cache (docs/architecture.md, "Threads").
struct kx_glyph_cache {
    std::atomic<int> refs = 1;
    size_t total;
    kx::RwLock entries;
    std::array<kx::Entry *, kx::bucket_count> buckets;
    std::array<kx::FontEntries *, kx::font_bucket_count> fonts;
    // The list runs from the newest entry to the oldest. A hit only marks its entry, and eviction moves a marked entry
    // back to the head rather than dropping it. Moving every hit to the head would write to three other entries and to
    // the head, lines that other threads' hits and misses write as well, all while the lock is held.
    kx::Entry *lru_head;
    kx::Entry *lru_tail;
};

namespace kx {
namespace {

// The cache's own operations.

/// Holds the entries for finding glyphs until the end of the scope.
class [[nodiscard]] SharedHold : Pinned {
public:
    explicit SharedHold(kx_glyph_cache &cache) : cache_{cache} { cache_.entries.lock_shared(); }
    ~SharedHold() { cache_.entries.unlock_shared(); }

private:
    kx_glyph_cache &cache_;
};

size_t accounted_size(kx_context *ctx, const kx_glyph &glyph)
{
    return sizeof(kx_glyph) + glyph.size + kx_pixmap_size(ctx, glyph.pixmap);
}

void unlink_from_lru(kx_glyph_cache &cache, Entry &entry)
{
    (entry.lru_prev ? entry.lru_prev->lru_next : cache.lru_head) = entry.lru_next;
    (entry.lru_next ? entry.lru_next->lru_prev : cache.lru_tail) = entry.lru_prev;
}

void link_as_newest(kx_glyph_cache &cache, Entry &entry)
{
    entry.lru_prev = nullptr;
    entry.lru_next = cache.lru_head;
    (cache.lru_head ? cache.lru_head->lru_prev : cache.lru_tail) = &entry;
    cache.lru_head = &entry;
}

/// The link to a font's entries in its bucket, which points to null when the font has none. Needs `entries` held.
FontEntries *&font_link(kx_glyph_cache &cache, const kx_font *font)
{
    FontEntries **link = &cache.fonts[FontEntries::bucket(font)];
    while (*link && (*link)->font != font)
        link = &(*link)->bucket_next;
    return *link;
}

/// Adds an entry to the entries of its font, which `spare` starts when the font has none yet; `spare` is then taken.
/// Needs `entries` held.
void link_to_font(kx_glyph_cache &cache, Entry &entry, Owned<FontEntries> &spare)
{
    FontEntries *&link = font_link(cache, entry.key.font);
    if (!link) {
        link = spare.release();
        *link = {.font = entry.key.font, .first = nullptr, .bucket_next = nullptr};
    }
    entry.font_entries = link;
    entry.font_prev = nullptr;
    entry.font_next = std::exchange(link->first, &entry);
    if (entry.font_next)
        entry.font_next->font_prev = &entry;
}

/// Takes an entry out of the entries of its font, and the font's record out of the cache with its last entry. Needs
/// `entries` held.
void unlink_from_font(kx_glyph_cache &cache, Entry &entry, Unlinked &unlinked)
{
    FontEntries &font = *entry.font_entries;
    if (entry.font_next)
        entry.font_next->font_prev = entry.font_prev;
    (entry.font_prev ? entry.font_prev->font_next : font.first) = entry.font_next;
    if (!font.first) {
        font_link(cache, font.font) = font.bucket_next;
        font.bucket_next = std::exchange(unlinked.fonts, &font);
    }
}

/// Takes an entry out of its bucket, the list and its font's entries, for `unlinked`. Needs `entries` held.
void unlink_entry(kx_context *ctx, kx_glyph_cache &cache, Entry *entry, Unlinked &unlinked)
{
    unlink_from_lru(cache, *entry);
    unlink_from_font(cache, *entry, unlinked);
    Entry **link = &cache.buckets[entry->key.bucket()];
    while (*link != entry)
        link = &(*link)->bucket_next;
    *link = entry->bucket_next;
    cache.total -= accounted_size(ctx, *entry->glyph);
    entry->lru_next = std::exchange(unlinked.entries, entry);
}

/// Drops entries linked through lru_next that are in no bucket, list or font's entries.
void drop_entries(kx_context *ctx, Entry *evicted)
{
    while (Entry *entry = evicted) {
        evicted = entry->lru_next;
        entry->key.font->cached_glyphs.fetch_sub(1, std::memory_order_relaxed);
        kx_drop_font(ctx, entry->key.font);
        kx_drop_colorspace(ctx, entry->key.model);
        kx_drop_glyph(ctx, entry->glyph);
        destroy(ctx, entry);
    }
}

/// Drops what unlinking took out, once `entries` is let go.
void drop_unlinked(kx_context *ctx, Unlinked unlinked)
{
    drop_entries(ctx, unlinked.entries);
    while (FontEntries *font = unlinked.fonts) {
        unlinked.fonts = font->bucket_next;
        destroy(ctx, font);
    }
}

/// Needs `entries` held.
void unlink_down_to(kx_context *ctx, kx_glyph_cache &cache, size_t size, Unlinked &unlinked)
{
    while (cache.total > size) {
        Entry &oldest = *cache.lru_tail;
        if (oldest.used.exchange(false, std::memory_order_relaxed) && size > 0) {
            unlink_from_lru(cache, oldest);
            link_as_newest(cache, oldest);
        } else {
            unlink_entry(ctx, cache, &oldest, unlinked);
        }
    }
}

void evict_down_to(kx_context *ctx, kx_glyph_cache &cache, size_t size)
{
    Unlinked unlinked;
    cache.entries.lock();
    unlink_down_to(ctx, cache, size, unlinked);
    cache.entries.unlock();
    drop_unlinked(ctx, unlinked);
}

/// Evicts every glyph of the fonts that `unwanted` picks, walking the fonts rather than the entries.
void evict_fonts_if(kx_context *ctx, kx_glyph_cache &cache, auto unwanted)
{
    Unlinked unlinked;
    cache.entries.lock();
    for (FontEntries *bucket : cache.fonts) {
        for (FontEntries *font = bucket; font;) {
            FontEntries *next = font->bucket_next; // Unlinking its last entry takes `font` out of the bucket.
            if (unwanted(*font->font)) {
                while (font->first)
                    unlink_entry(ctx, cache, font->first, unlinked);
            }
            font = next;
        }
    }
    cache.entries.unlock();
    drop_unlinked(ctx, unlinked);
}

/// Whether only entries of the cache hold the font. Other threads may take or let go of references meanwhile, so the
/// answer may be out of date by the time it is used; it only decides which glyphs to keep.
bool only_cache_holds(kx_context *ctx, const kx_font &font)
{
    return read_count(ctx, font.refs) <= font.cached_glyphs.load(std::memory_order_relaxed);
}

/// A new reference, or null.
Entry *find_entry(Entry *bucket, const GlyphKey &key)
{
    while (bucket && !(bucket->key == key))
        bucket = bucket->bucket_next;
    return bucket;
}

/// Marks an entry found, writing to it only when it was not yet marked, since other threads read it.
kx_glyph *use(kx_context *ctx, Entry &entry)
{
    if (!entry.used.load(std::memory_order_relaxed))
        entry.used.store(true, std::memory_order_relaxed);
    return kx_keep_glyph(ctx, entry.glyph);
}

/// Needs `entries` held.
kx_glyph *find_glyph(kx_context *ctx, kx_glyph_cache &cache, const GlyphKey &key)
{
    Entry *entry = find_entry(cache.buckets[key.bucket()], key);
    return entry ? use(ctx, *entry) : nullptr;
}

/// Finds the glyphs of a run a step at a time for all of them, so that what each step reads is fetched for every glyph
/// at once rather than for one glyph after another while the lock is held. Needs `entries` held.
void find_glyphs(kx_context *ctx, kx_glyph_cache &cache, std::span<const std::optional<GlyphKey>> keys,
                 std::span<const size_t> buckets, std::span<GlyphRequest> run)
{
    std::array<Entry *, glyph_run_limit> found{};
    for (size_t i = 0; i < run.size(); ++i) {
        if (keys[i])
            __builtin_prefetch(found[i] = cache.buckets[buckets[i]]);
    }
    for (size_t i = 0; i < run.size(); ++i) {
        if (keys[i] && (found[i] = find_entry(found[i], *keys[i])))
            __builtin_prefetch(found[i]->glyph, 1);
    }
    for (size_t i = 0; i < run.size(); ++i) {
        if (found[i])
            run[i].glyph = {ctx, use(ctx, *found[i])};
    }
}

/// An entry for a glyph, holding what its key names, made before the entries are locked.
Entry *new_entry(kx_context *ctx, const GlyphKey &key, kx_glyph *glyph)
{
    Entry *entry = make<Entry>(ctx, key, glyph);
    kx_keep_font(ctx, key.font);
    key.font->cached_glyphs.fetch_add(1, std::memory_order_relaxed);
    kx_keep_colorspace(ctx, key.model);
    kx_keep_glyph(ctx, glyph);
    return entry;
}

// Rendering

/// The positions within a pixel at which glyphs of one size are rendered.
struct SubpixelGrid {
    int mask;   ///< Of the fraction, in 256ths.
    float bias; ///< Half a step, to round to the nearest.

    static SubpixelGrid for_size(float size)
    {
        if (size >= 48)
            return {0, 0.5f};
        return size >= 24 ? SubpixelGrid{128, 0.25f} : SubpixelGrid{192, 0.125f};
    }

    /// Moves a coordinate onto the grid and returns its fraction.
    uint8_t snap(float &coordinate) const
    {
        const float biased = coordinate + bias;
        const float whole = std::floor(biased);
        const int fraction = saturate<int>((biased - whole) * 256) & mask;
        coordinate = whole + static_cast<float>(fraction) / 256;
        return static_cast<uint8_t>(fraction);
    }
};

/// A glyph's matrix, split into the pixel of its origin and what it is rendered under.
struct Placement {
    Placement(kx_context *ctx, kx_matrix &trm)
    {
        size = kx_subpixel_adjust(ctx, &trm, &matrix, &subpixel_x, &subpixel_y);
        origin = {trm.e, trm.f};
    }

    bool is_oversized() const { return !(size <= max_glyph_size); }

    kx_irect relative_to_origin(kx_irect box) const
    {
        return kx_translate_irect(box, saturate<int>(-std::floor(origin.x)), saturate<int>(-std::floor(origin.y)));
    }

    kx_matrix matrix;
    kx_point origin;
    float size;
    uint8_t subpixel_x, subpixel_y;
};

/// Nothing when the glyph is too large, or its matrix does not fit in 16.16 fixed point.
std::optional<GlyphKey> make_key(kx_font *font, int gid, const Placement &placement, kx_colorspace *model, int aa)
{
    const kx_matrix &m = placement.matrix;
    const auto fits = [](float value) { return std::abs(value) < 32768; };
    if (placement.is_oversized() || !fits(m.a) || !fits(m.b) || !fits(m.c) || !fits(m.d))
        return std::nullopt;

    const auto fixed = [](float value) { return static_cast<int32_t>(value * 65536); };
    const std::array matrix{fixed(m.a), fixed(m.b), fixed(m.c), fixed(m.d)};
    return GlyphKey{font, model, matrix, gid, aa, placement.subpixel_x, placement.subpixel_y};
}

/// Warns of a font that is neither an outline font nor a Type 3 one.
bool expect_type3(kx_context *ctx, kx_font *font)
{
    if (kx_font_is_type3(ctx, font))
        return true;
    kx_warn(ctx, "assert: uninitialized font structure");
    return false;
}

/// Renders a glyph that was not found, and makes an entry for it when it can be cached, which no one has linked yet.
/// No lock is held while the glyph is rendered: a glyph procedure may draw text itself, and other threads can go on
/// finding their glyphs meanwhile.
Ref<kx_glyph> render_to_cache(kx_context *ctx, kx_font *font, const GlyphKey &key, kx_matrix matrix, Entry *&entry)
{
    Ref<kx_glyph> glyph;
    if (kx_font_ft_face(ctx, font))
        glyph = {ctx, kx_render_freetype_glyph(ctx, font, key.gid, matrix, key.aa)};
    else if (expect_type3(ctx, font))
        glyph = {ctx, kx_render_type3_glyph(ctx, font, key.gid, matrix, key.model, kx_infinite_irect)};
    else
        return {};

    const bool fits = glyph && glyph->w < max_glyph_size && glyph->h < max_glyph_size;
    if (fits && attempt(ctx, [&] { entry = new_entry(ctx, key, glyph.get()); }))
        kx_warn(ctx, "cannot encache glyph; continuing");
    return glyph;
}

/// Holds `entries` alone, with `spare` made first, without the hold, if `font` has no record of its entries yet.
/// Answers false, holding nothing, when there is no memory for the record.
bool hold_alone_for_font(kx_context *ctx, kx_glyph_cache &cache, const kx_font *font, Owned<FontEntries> &spare)
{
    cache.entries.lock();
    while (!spare && !font_link(cache, font)) {
        cache.entries.unlock();
        if (attempt(ctx, [&] { spare = make_owned<FontEntries>(ctx); }))
            return false;
        cache.entries.lock();
    }
    return true;
}

/// Caches the glyphs of a run that were rendered for it, under one hold of the entries: each of them would otherwise
/// hold them alone, and a thread that wants that hold waits until no other thread is finding glyphs. Where another
/// thread cached a glyph of the same key meanwhile, the run takes that one, and the entry is dropped.
void cache_rendered(kx_context *ctx, kx_glyph_cache &cache, std::span<Entry *const> made, std::span<GlyphRequest> run)
{
    const auto first_made = std::ranges::find_if(made, [](const Entry *entry) { return entry != nullptr; });
    if (first_made == made.end())
        return;
    // The entries of a run are of one font.
    Owned<FontEntries> spare;
    if (!hold_alone_for_font(ctx, cache, (*first_made)->key.font, spare)) {
        kx_warn(ctx, "cannot encache glyph; continuing");
        std::ranges::for_each(made, [&](Entry *entry) { drop_entries(ctx, entry); });
        return;
    }
    Unlinked unlinked;
    std::array<kx_glyph *, glyph_run_limit> replaced{};
    for (size_t i = 0; i < run.size(); ++i) {
        Entry *entry = made[i];
        if (!entry)
            continue;
        if (kx_glyph *found = find_glyph(ctx, cache, entry->key)) {
            replaced[i] = std::exchange(run[i].glyph, Ref<kx_glyph>{ctx, found}).release();
            entry->lru_next = std::exchange(unlinked.entries, entry);
            continue;
        }
        entry->bucket_next = std::exchange(cache.buckets[entry->key.bucket()], entry);
        link_as_newest(cache, *entry);
        link_to_font(cache, *entry, spare);
        cache.total += accounted_size(ctx, *entry->glyph);
    }
    const size_t budget = budget_per_context * static_cast<size_t>(cache.refs.load(std::memory_order_relaxed));
    unlink_down_to(ctx, cache, budget, unlinked);
    cache.entries.unlock();
    drop_unlinked(ctx, unlinked);
    for (kx_glyph *glyph : replaced)
        kx_drop_glyph(ctx, glyph);
}

/// The glyph of an earlier request of the run with the same key, which was rendered for the run.
kx_glyph *rendered_earlier(std::span<const std::optional<GlyphKey>> keys, std::span<const GlyphRequest> run,
                           size_t index)
{
    for (size_t i = 0; i < index; ++i) {
        if (keys[i] && *keys[i] == *keys[index] && run[i].glyph)
            return run[i].glyph.get();
    }
    return nullptr;
}

/// kx_render_glyphs for at most glyph_run_limit glyphs.
void render_run(kx_context *ctx, kx_font *font, std::span<GlyphRequest> run, kx_colorspace *model, kx_irect scissor,
                int aa)
{
    const bool is_outline = kx_font_ft_face(ctx, font) != nullptr;
    kx_font *twin = is_outline ? glyph_twin(ctx, *font) : font;
    std::array<std::optional<Placement>, glyph_run_limit> placements;
    std::array<std::optional<GlyphKey>, glyph_run_limit> keys;
    std::array<size_t, glyph_run_limit> buckets{};
    for (size_t i = 0; i < run.size(); ++i) {
        run[i].glyph.reset();
        placements[i].emplace(ctx, run[i].trm);
        keys[i] = make_key(twin, run[i].gid, *placements[i], is_outline ? nullptr : model, aa);
        buckets[i] = keys[i] ? keys[i]->bucket() : 0;
    }

    kx_glyph_cache &cache = *ctx->glyph_cache;
    {
        const SharedHold hold{cache};
        find_glyphs(ctx, cache, keys, buckets, run);
    }
    if (std::ranges::none_of(run, [](const GlyphRequest &request) { return !request.glyph; }))
        return;

    // Each glyph that is still missing may have come since, from another thread or from earlier in the run; otherwise
    // it is rendered, and cached with the others at the end when it can be.
    std::array<Entry *, glyph_run_limit> made{};
    const Defer drop_made{[&] { std::ranges::for_each(made, [&](Entry *entry) { drop_entries(ctx, entry); }); }};
    for (size_t i = 0; i < run.size(); ++i) {
        if (run[i].glyph)
            continue;
        if (!keys[i]) {
            if (!is_outline && expect_type3(ctx, font))
                run[i].glyph = {ctx, kx_render_type3_glyph(ctx, font, run[i].gid, placements[i]->matrix, model,
                                                           placements[i]->relative_to_origin(scissor))};
            continue;
        }
        if (kx_glyph *earlier = rendered_earlier(keys, run, i)) {
            run[i].glyph = {ctx, kx_keep_glyph(ctx, earlier)};
            continue;
        }
        run[i].glyph = [&] {
            const SharedHold hold{cache};
            return Ref<kx_glyph>{ctx, find_glyph(ctx, cache, *keys[i])};
        }();
        if (!run[i].glyph)
            run[i].glyph = render_to_cache(ctx, font, *keys[i], placements[i]->matrix, made[i]);
    }
    cache_rendered(ctx, cache, made, run);
    made.fill(nullptr);
}
} // namespace
} // namespace kx

void kx_new_glyph_cache_context(kx_context *ctx)
{
    ctx->glyph_cache = kx::make<kx_glyph_cache>(ctx);
}

kx_glyph_cache *kx_keep_glyph_cache_context(kx_context *ctx)
{
    const kx::Lock lock{ctx, KX_LOCK_GLYPH_CACHE};
    ++ctx->glyph_cache->refs;
    return ctx->glyph_cache;
}

void kx_drop_glyph_cache_context(kx_context *ctx)
{
    if (!ctx || !ctx->glyph_cache)
        return;

    const kx::Lock lock{ctx, KX_LOCK_GLYPH_CACHE};
    kx_glyph_cache *cache = std::exchange(ctx->glyph_cache, nullptr);
    if (--cache->refs == 0) {
        kx::evict_down_to(ctx, *cache, 0);
        kx::destroy(ctx, cache);
    }
}

void kx_purge_glyph_cache(kx_context *ctx)
{
    // Taking a context apart drops the cache before the store, whose documents still purge it.
    if (!ctx->glyph_cache)
        return;

    const kx::Lock lock{ctx, KX_LOCK_GLYPH_CACHE};
    kx::evict_down_to(ctx, *ctx->glyph_cache, 0);
}

// The purges that documents make as they go need no lock but the entries: the context's reference keeps the cache,
// and threads that drop documents at once need not wait for one another.
void kx_purge_type3_glyphs(kx_context *ctx)
{
    if (!ctx->glyph_cache)
        return;
    kx::evict_fonts_if(ctx, *ctx->glyph_cache, [](const kx_font &font) { return font.type3 != nullptr; });
}

void kx_purge_unheld_glyphs(kx_context *ctx)
{
    if (!ctx->glyph_cache)
        return;
    kx::evict_fonts_if(ctx, *ctx->glyph_cache, [ctx](const kx_font &font) { return kx::only_cache_holds(ctx, font); });
}

void kx_dump_glyph_cache_stats(kx_context *ctx)
{
    const size_t total = [ctx] {
        const kx::Lock lock{ctx, KX_LOCK_GLYPH_CACHE};
        return ctx->glyph_cache->total;
    }();
    kx_write_printf(ctx, kx_stderr(ctx), "Glyph Cache Size: %zu\n", total);
}

float kx_subpixel_adjust(kx_context *, kx_matrix *ctm, kx_matrix *subpix_ctm, unsigned char *qe, unsigned char *qf)
{
    const float size = kx_matrix_expansion(*ctm);
    const auto grid = kx::SubpixelGrid::for_size(size);
    *qe = grid.snap(ctm->e);
    *qf = grid.snap(ctm->f);
    *subpix_ctm = {ctm->a, ctm->b, ctm->c, ctm->d, *qe / 256.0f, *qf / 256.0f};
    return size;
}

kx_glyph *kx_render_glyph(kx_context *ctx, kx_font *font, int gid, kx_matrix &trm, kx_colorspace *model,
                          kx_irect scissor, int aa)
{
    kx::GlyphRequest request{.gid = gid, .trm = trm, .glyph = {}};
    kx_render_glyphs(ctx, font, {&request, 1}, model, scissor, aa);
    trm = request.trm;
    return request.glyph.release();
}

void kx_render_glyphs(kx_context *ctx, kx_font *font, std::span<kx::GlyphRequest> run, kx_colorspace *model,
                      kx_irect scissor, int aa)
{
    for (size_t done = 0; done < run.size(); done += kx::glyph_run_limit)
        kx::render_run(ctx, font, run.subspan(done, std::min(run.size() - done, kx::glyph_run_limit)), model, scissor,
                       aa);
}

kx_glyph *kx_render_stroked_glyph(kx_context *ctx, kx_font *font, int gid, kx_matrix &trm, kx_matrix ctm,
                                  const kx_stroke_state &stroke, kx_irect scissor, int aa)
{
    if (!kx_font_ft_face(ctx, font))
        return kx_render_glyph(ctx, font, gid, trm, nullptr, scissor, aa);
    if (stroke.dash_len > 0)
        return nullptr;

    const kx::Placement placement{ctx, trm};
    return kx_render_freetype_stroked_glyph(ctx, font, gid, placement.matrix, ctm, &stroke, aa);
}

kx_pixmap *kx_render_glyph_pixmap(kx_context *ctx, kx_font *font, int gid, kx_matrix *ctm, const kx_irect *scissor,
                                  int aa)
{
    const kx::Placement placement{ctx, *ctm};
    if (kx_font_ft_face(ctx, font))
        return placement.is_oversized() ? nullptr
                                        : kx_render_freetype_glyph_pixmap(ctx, font, gid, placement.matrix, aa);
    if (!kx::expect_type3(ctx, font))
        return nullptr;

    const kx_irect box =
        scissor && placement.is_oversized() ? placement.relative_to_origin(*scissor) : kx_infinite_irect;
    return kx_render_type3_glyph_pixmap(ctx, font, gid, placement.matrix, nullptr, box);
}
