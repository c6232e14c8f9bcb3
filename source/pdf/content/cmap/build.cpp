// Building CMaps. Mappings are only noted as they come; freezing resolves their overlaps in one sweep.
#include "kelvo/strings.h"
#include "pdf/content/cmap/cmap.h"
#include "pdf/content/cmap/overlaps.h"
#include "pdf/refs.h"
#include "support/utf8.h"

#include <array>

namespace {

using WideRange = pdf::CodeRange<uint32_t>;

/// Whether `next` goes on with both the codes and the values of `range`.
bool continues(const WideRange &range, const WideRange &next)
{
    // The sum is made in 64 bits, as 0xFFFFFFFF + 1 would otherwise wrap to 0. Equal offsets mean
    // that values run on: 0x20–0x2F from 0x40 and 0x30–0x3F from 0x50 both have offset 0x20 and
    // become one range.
    return uint64_t{range.high} + 1 == next.low && range.out - range.low == next.out - next.low;
}

/// Takes the resolved mappings in ascending order and files them in the frozen arrays.
class Freezer {
public:
    Freezer(kx_context *ctx, pdf::OwnedCMap &cmap) : ctx_{ctx}, cmap_{cmap} {}

    /// The codes from `low` to `high` take their values from `source`.
    void add(const pdf::PendingRange &source, uint32_t low, uint32_t high)
    {
        // An overlap may have cut off the start of the source, so values are counted from the
        // source's own low. If 0x10–0x20 starts at 100 and the part begins at 0x15, its first
        // value is 105.
        const auto last_value = [&](uint64_t code) { return static_cast<uint32_t>(source.out + (code - source.low)); };
        if (source.leading_count == 0) {
            add_range({low, high, last_value(low)});
            return;
        }
        const std::span leading{cmap_.leading_values.data() + source.leading_start, source.leading_count};
        // The 64-bit counter lets the loop end when `high` is 0xFFFFFFFF. Each code gets an entry
        // of its own, since sequences are not stored as ranges.
        for (uint64_t code = low; code <= high; ++code)
            add_sequence(static_cast<uint32_t>(code), leading, last_value(code));
    }

    // Files the open range. It has to be called once more after the last add(), or the last range
    // would be lost.
    void flush()
    {
        if (!open_)
            return;
        const auto [low, high, out] = *std::exchange(open_, std::nullopt);
        // Only `high` and the first value must fit in 16 bits, as `low` is no greater than `high`.
        // Later values may go past 0xFFFF, because find_in adds the offset in 32 bits.
        if (std::max(high, out) > UINT16_MAX)
            cmap_.wide_ranges.push(ctx_, {low, high, out});
        else
            cmap_.ranges.push(ctx_, {uint16_t(low), uint16_t(high), uint16_t(out)});
    }

private:
    void add_range(const WideRange &range)
    {
        if (open_ && continues(*open_, range)) {
            open_->high = range.high;
            return;
        }
        flush();
        open_ = range;
    }

    void add_sequence(uint32_t code, std::span<const int> leading, uint32_t last)
    {
        // A surrogate pair is one character and is kept as a single value, so it can join a range
        // and pdf_lookup_cmap can find it. D83D DE00, for example, becomes 0x1F600.
        if (leading.size() == 1 && kx::is_high_surrogate(leading[0]) && kx::is_low_surrogate(last)) {
            add_range({code, code, kx::combine_surrogates(leading[0], last)});
            return;
        }
        // `start` is the index of the length, which comes before the values: a code for "ffi" adds
        // 3, 'f', 'f', 'i'.
        const auto start = static_cast<uint32_t>(cmap_.values.size());
        cmap_.values.push(ctx_, static_cast<int>(leading.size() + 1));
        cmap_.values.append(ctx_, leading);
        cmap_.values.push(ctx_, static_cast<int>(last));
        cmap_.sequences.push(ctx_, {code, start});
    }

    kx_context *ctx_;
    pdf::OwnedCMap &cmap_;
    std::optional<WideRange> open_; // The last range, which the next one may extend.
};

// Leaves `notdefs` alone, since freeze_notdefs replaces those separately and pdf_sort_cmap calls
// this after it.
void release_frozen(kx_context *ctx, pdf::OwnedCMap &cmap)
{
    cmap.ranges.release(ctx);
    cmap.wide_ranges.release(ctx);
    cmap.sequences.release(ctx);
    cmap.values.release(ctx);
}

// Pending ranges refer to `leading_values` by index, so the two are emptied together.
void release_pending(kx_context *ctx, pdf::OwnedCMap &cmap)
{
    cmap.pending.release(ctx);
    cmap.leading_values.release(ctx);
}

void freeze_notdefs(kx_context *ctx, pdf::OwnedCMap &cmap)
{
    cmap.notdefs.release(ctx);
    std::ranges::sort(cmap.pending_notdefs, {}, &pdf::PendingRange::low);
    // Sorting by `low` loses the order of arrival, so each range carries it in `order` for the
    // sweep to tell which one lies uppermost.
    pdf::for_each_uppermost<pdf::PendingRange>(
        ctx, cmap.pending_notdefs, [](const pdf::PendingRange &range) { return range.order; },
        [&](const pdf::PendingRange &range, uint32_t low, uint32_t high) {
            // `out` stays the same even where the start was cut off: a notdef range gives one CID
            // to all its codes instead of counting up.
            cmap.notdefs.push(ctx, {low, high, range.out});
        });
    cmap.pending_notdefs.release(ctx);
}

} // namespace

// The way to write access for the functions that change a CMap. A builtin one is not an OwnedCMap,
// so the cast is valid only after the check.
pdf::OwnedCMap &pdf::changeable(kx_context *ctx, pdf_cmap *cmap)
{
    if (cmap->is_builtin())
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot change builtin cmap %s", cmap->cmap_name);
    return *static_cast<OwnedCMap *>(cmap);
}

pdf_cmap *pdf_new_cmap(kx_context *ctx)
{
    auto *cmap = kx::make<pdf::OwnedCMap>(ctx);
    cmap->refs = 1;
    cmap->drop = pdf_drop_cmap_imp;
    return cmap;
}

void pdf_drop_cmap_imp(kx_context *ctx, kx_storable *storable)
{
    auto *cmap = static_cast<pdf::OwnedCMap *>(storable);
    pdf_drop_cmap(ctx, cmap->usecmap);
    release_pending(ctx, *cmap);
    release_frozen(ctx, *cmap);
    cmap->pending_notdefs.release(ctx);
    cmap->notdefs.release(ctx);
    kx::destroy(ctx, cmap);
}

pdf_cmap *pdf_new_identity_cmap(kx_context *ctx, int wmode, int length)
{
    // The upper limit also keeps the shift below 32 bits; a length of 2 gives 0xFFFF as the last
    // code.
    if (length < 1 || length > 3)
        kx_throw(ctx, KX_ERROR_GENERIC, "illegal code length %d for identity cmap", length);
    const uint32_t last_code = (1u << 8 * length) - 1;
    // Holds the only reference until release(), so the CMap is dropped if a later step throws.
    kx::Ref cmap{ctx, pdf_new_cmap(ctx)};
    kx_strlcpy(cmap->cmap_name, wmode ? "Identity-V" : "Identity-H", sizeof cmap->cmap_name);
    cmap->wmode = wmode;
    pdf_add_codespace(ctx, cmap.get(), 0, last_code, length);
    pdf_map_range_to_range(ctx, cmap.get(), 0, last_code, 0);
    // Lookups read only the frozen arrays, so without this the new CMap would map nothing.
    pdf_sort_cmap(ctx, cmap.get());
    return cmap.release();
}

void pdf_set_cmap_wmode(kx_context *ctx, pdf_cmap *cmap, int wmode)
{
    pdf::changeable(ctx, cmap).wmode = wmode;
}

void pdf_set_usecmap(kx_context *ctx, pdf_cmap *cmap, pdf_cmap *usecmap)
{
    int chain = 0;
    for (const pdf_cmap *link = usecmap; link; link = pdf::tables_of(*link).usecmap) {
        // Lookups follow these links until they run out, so a loop through `cmap` would never end.
        // The check comes before any change, which leaves `cmap` as it was when this throws.
        if (link == cmap || ++chain > pdf::max_usecmap_chain)
            kx_throw(ctx, KX_ERROR_GENERIC, "recursive CMap");
    }

    pdf::OwnedCMap &owned = pdf::changeable(ctx, cmap);
    kx::replace_ref(ctx, owned.usecmap, pdf_keep_cmap(ctx, usecmap));
    // Code spaces are copied only if there are none yet; ones added later are appended to the
    // copies.
    if (usecmap && owned.codespace_len == 0) {
        owned.codespace_len = usecmap->codespace_len;
        std::ranges::copy(usecmap->codespace, owned.codespace);
    }
}

void pdf_add_codespace(kx_context *ctx, pdf_cmap *cmap, unsigned int low, unsigned int high, int length)
{
    pdf::OwnedCMap &owned = pdf::changeable(ctx, cmap);
    if (owned.codespace_len == pdf::max_codespaces)
        kx_warn(ctx, "assert: too many code space ranges");
    else
        owned.codespace[owned.codespace_len++] = {length, low, high};
}

void pdf::map_range_to_many(kx_context *ctx, pdf_cmap *cmap, uint32_t low, uint32_t high, std::span<const int> values)
{
    OwnedCMap &owned = changeable(ctx, cmap);
    if (high < low) {
        kx_warn(ctx, "range limits out of range in cmap %s", owned.cmap_name);
    } else if (values.size() > PDF_CMAP_MAX_VALUES) {
        kx_warn(ctx, "ignoring one to many mapping in cmap %s", owned.cmap_name);
    } else if (!values.empty()) {
        // Only the last value counts up with the code; those before it are shared by the whole
        // range. Codes 0x10–0x12 with {0x66, 0x69} give 66 69, 66 6A and 66 6B. `leading_start`
        // must be read before the append below, which moves the end of the array.
        const PendingRange range{{low, high, static_cast<uint32_t>(values.back())},
                                 static_cast<uint32_t>(owned.pending.size()),
                                 static_cast<uint32_t>(owned.leading_values.size()),
                                 static_cast<uint32_t>(values.size() - 1)};
        owned.leading_values.append(ctx, values.first(range.leading_count));
        owned.pending.push(ctx, range);
    }
}

void pdf::map_notdef_range(kx_context *ctx, pdf_cmap *cmap, uint32_t low, uint32_t high, int cid)
{
    OwnedCMap &owned = changeable(ctx, cmap);
    if (high < low || cid < 0)
        kx_warn(ctx, "range limits out of range in cmap %s", owned.cmap_name);
    else
        owned.pending_notdefs.push(
            ctx, {{low, high, static_cast<uint32_t>(cid)}, static_cast<uint32_t>(owned.pending_notdefs.size()), 0, 0});
}

void pdf_map_range_to_range(kx_context *ctx, pdf_cmap *cmap, unsigned int low, unsigned int high, int out)
{
    pdf::map_range_to_many(ctx, cmap, low, high, std::array{out});
}

void pdf_map_one_to_many(kx_context *ctx, pdf_cmap *cmap, unsigned int code, const int *values, int count)
{
    // A negative count saturates to 0, and an empty mapping is ignored without a warning.
    pdf::map_range_to_many(ctx, cmap, code, code, {values, kx::saturate<size_t>(count)});
}

void pdf_sort_cmap(kx_context *ctx, pdf_cmap *cmap)
{
    if (cmap->is_builtin())
        return;
    pdf::OwnedCMap &owned = pdf::changeable(ctx, cmap);
    // Done before the early return below, so that a CMap with nothing but notdef ranges is frozen
    // too.
    if (!owned.pending_notdefs.empty())
        freeze_notdefs(ctx, owned);
    if (owned.pending.empty())
        return;
    // The new tables are made from the pending mappings alone and take the place of the earlier
    // ones.
    release_frozen(ctx, owned);
    std::ranges::sort(owned.pending, {}, &pdf::PendingRange::low);

    Freezer freezer{ctx, owned};
    pdf::for_each_uppermost<pdf::PendingRange>(
        ctx, owned.pending, [](const pdf::PendingRange &range) { return range.order; },
        [&](const pdf::PendingRange &range, uint32_t low, uint32_t high) { freezer.add(range, low, high); });
    freezer.flush();
    // Must come after the sweep, as Freezer reads the leading values from the pending arrays.
    release_pending(ctx, owned);
}
