// Reading frozen CMaps: decoding strings and looking codes up.
#include "pdf/content/cmap/cmap.h"

#include <optional>

namespace {

// The longest code that fits in the 32 bits in which codes are gathered.
constexpr int max_code_length = 4;

template <class Number>
std::optional<int> find_in(std::span<const pdf::CodeRange<Number>> ranges, uint32_t code)
{
    // Relies on ranges that ascend and do not overlap, so the first one that ends at or after
    // `code` is the only candidate. With 0x20–0x7E from 1, code 0x41 gives 1 + 0x21 = 34.
    const auto range = std::ranges::partition_point(ranges, [&](const auto &other) { return other.high < code; });
    if (range == ranges.end() || range->low > code)
        return std::nullopt;
    return static_cast<int>(range->out + (code - range->low));
}

std::optional<int> find_single(const pdf::CMapTables &tables, uint32_t code)
{
    const auto value = find_in(tables.ranges, code);
    // Tests whether there is a value, not whether it is nonzero, as 0 is a valid result.
    return value ? value : find_in(tables.wide_ranges, code);
}

/// The rule of ISO 32000-1, 9.7.6.2.
bool holds_each_byte(const pdf::CodeSpace &space, uint32_t code)
{
    // Each byte must lie between the bytes of the limits at its place. In <8140> <9FFC>, 0x8230 is
    // refused because 0x30 is below 0x40, although the number as a whole lies in between.
    for (int shift = 0; shift < 8 * space.length; shift += 8) {
        const uint32_t mask = 0xFFu << shift;
        if ((code & mask) < (space.low & mask) || (code & mask) > (space.high & mask))
            return false;
    }
    return true;
}

/// What producers mean by a code space such as <0001> <0150>.
bool holds_number(const pdf::CodeSpace &space, uint32_t code)
{
    // Takes 0x0080 for the example above, which the bytewise rule refuses because 0x80 is greater
    // than 0x50.
    return code >= space.low && code <= space.high;
}

/// The length of the shortest code at `start` that lies in a code space, or 0.
template <auto holds>
int match_code(const pdf_cmap &cmap, const unsigned char *start, int available, unsigned int &matched)
{
    uint32_t code = 0;
    for (int length = 1; length <= available; ++length) {
        // The first byte is the most significant one. `available` must not exceed max_code_length,
        // or the leading bytes would be shifted out.
        code = code << 8 | start[length - 1];
        for (const pdf::CodeSpace &space : std::span{cmap.codespace}.first(cmap.codespace_len)) {
            if (space.length == length && holds(space, code)) {
                matched = code;
                return length;
            }
        }
    }
    return 0;
}

/// A code space's bytes at a place in its codes, counted from the first.
uint32_t byte_of(const pdf::CodeSpace &space, uint32_t value, int index)
{
    return value >> 8 * (space.length - 1 - index) & 0xFF;
}

/// For bytes in no code space: the length of the shortest code space whose first bytes range over the first of them,
/// else that of the shortest of all; 1 without any. It cannot exceed `available`.
int partial_match_length(const pdf_cmap &cmap, unsigned char first, int available)
{
    int shortest = 0;
    int matched = 0;
    for (const pdf::CodeSpace &space : std::span{cmap.codespace}.first(cmap.codespace_len)) {
        // Other lengths would make the shift in byte_of negative or too large.
        if (space.length < 1 || space.length > max_code_length)
            continue;
        if (shortest == 0 || space.length < shortest)
            shortest = space.length;
        if (first >= byte_of(space, space.low, 0) && first <= byte_of(space, space.high, 0) &&
            (matched == 0 || space.length < matched))
            matched = space.length;
    }
    // `available` must be at least 1, both for clamp and so that decoding moves forward. With <00>
    // <80> and <8140> <9FFC>, the bytes 81 20 take length 2 from the second space, while FF starts
    // neither and takes the shortest, 1.
    return std::clamp(matched != 0 ? matched : shortest, 1, available);
}

template <class Item>
std::span<const Item> slice_of(const Item *items, pdf::BuiltinCMap::Slice slice)
{
    return {items + slice.start, slice.count};
}

template <class Item>
size_t memory_of(const kx::Array<Item> &items)
{
    return items.capacity() * sizeof(Item);
}

} // namespace

// Gives owned and builtin CMaps the same form, so that lookups need not tell them apart. The spans
// are views: changing or freezing the CMap again can leave them dangling. Pending mappings do not
// show up here.
pdf::CMapTables pdf::tables_of(const pdf_cmap &cmap)
{
    if (!cmap.is_builtin()) {
        const auto &owned = static_cast<const OwnedCMap &>(cmap);
        return {owned.ranges, owned.wide_ranges, owned.sequences, owned.values.data(), owned.usecmap, owned.notdefs};
    }
    const auto &builtin = static_cast<const BuiltinCMap &>(cmap);
    // Builtin CMaps share a few large arrays, each using its own slice. A negative index means
    // that there is no parent, and they have no notdef ranges.
    return {slice_of(builtin_ranges, builtin.ranges),
            slice_of(builtin_wide_ranges, builtin.wide_ranges),
            slice_of(builtin_sequences, builtin.sequences),
            builtin_values,
            builtin.usecmap_index < 0 ? nullptr : &pdf_builtin_cmaps[builtin.usecmap_index],
            {}};
}

void pdf::find_one_byte_codes(const pdf_cmap &cmap, std::span<int, 256> cids)
{
    // Codes are tried from the shortest, so a byte in a one-byte code space is one whatever comes after it.
    for (size_t byte = 0; byte < cids.size(); ++byte) {
        const auto start = static_cast<unsigned char>(byte);
        unsigned int code = 0;
        // `longer_code` also goes to a byte that starts no code at all, so it does not promise
        // that a longer code follows.
        cids[byte] =
            match_code<holds_each_byte>(cmap, &start, 1, code) ? decode_cid(cmap, &start, &start + 1).cid : longer_code;
    }
}

int pdf::lookup_notdef(const pdf_cmap *cmap, uint32_t code)
{
    // The CMap's own ranges come before those of its parents. CID 0 is the answer when none has
    // the code.
    while (cmap) {
        const CMapTables tables = tables_of(*cmap);
        const auto range =
            std::ranges::partition_point(tables.notdefs, [&](const auto &other) { return other.high < code; });
        if (range != tables.notdefs.end() && range->low <= code)
            return static_cast<int>(range->out);
        cmap = tables.usecmap;
    }
    return 0;
}

pdf::DecodedCode pdf::decode_cid(const pdf_cmap &cmap, const unsigned char *start, const unsigned char *end)
{
    const int available = static_cast<int>(std::min<ptrdiff_t>(end - start, max_code_length));
    DecodedCode decoded{};
    unsigned int code = 0;
    // The bytewise rule is tried at all lengths first, so the looser one decides only where no
    // code space takes the bytes strictly. `start` must be before `end`, as the fallback reads the
    // first byte.
    decoded.length = match_code<holds_each_byte>(cmap, start, available, code);
    if (decoded.length == 0)
        decoded.length = match_code<holds_number>(cmap, start, available, code);
    if (decoded.length != 0) {
        decoded.code = code;
        decoded.cid = pdf_lookup_cmap(&cmap, code);
        if (decoded.cid < 0)
            decoded.cid = lookup_notdef(&cmap, code);
        return decoded;
    }
    // Bytes in no code space are not looked up as a mapping, only as notdef. The length is at
    // least 1, so a caller that steps by it gets on.
    decoded.length = partial_match_length(cmap, *start, available);
    for (int i = 0; i < decoded.length; ++i)
        decoded.code = decoded.code << 8 | start[i];
    decoded.cid = lookup_notdef(&cmap, decoded.code);
    return decoded;
}

pdf_cmap *pdf_keep_cmap(kx_context *ctx, pdf_cmap *cmap)
{
    return static_cast<pdf_cmap *>(kx_keep_storable(ctx, cmap));
}

void pdf_drop_cmap(kx_context *ctx, pdf_cmap *cmap)
{
    kx_drop_storable(ctx, cmap);
}

int pdf_cmap_wmode(kx_context *, pdf_cmap *cmap)
{
    return cmap->wmode;
}

size_t pdf_cmap_size(kx_context *ctx, pdf_cmap *cmap)
{
    if (!cmap || cmap->is_builtin())
        return 0;
    const auto &owned = *static_cast<pdf::OwnedCMap *>(cmap);
    // Counts capacity rather than size, and includes the parents, so a parent shared by two CMaps
    // is counted in both. Pending mappings are left out.
    return pdf_cmap_size(ctx, owned.usecmap) + memory_of(owned.ranges) + memory_of(owned.wide_ranges) +
           memory_of(owned.sequences) + memory_of(owned.values) + memory_of(owned.notdefs);
}

int pdf_decode_cmap(const pdf_cmap *cmap, const unsigned char *start, const unsigned char *end, unsigned int *code)
{
    if (start >= end) {
        *code = 0;
        // A length of 1 even without input keeps a loop that steps by the result from standing
        // still.
        return 1;
    }
    const pdf::DecodedCode decoded = pdf::decode_cid(*cmap, start, end);
    *code = decoded.code;
    return decoded.length;
}

// Finds single values only. A code that this CMap maps to a sequence is looked for in the parents,
// and gives -1 if they have no single value for it either.
int pdf_lookup_cmap(const pdf_cmap *cmap, unsigned int code)
{
    while (cmap) {
        const pdf::CMapTables tables = pdf::tables_of(*cmap);
        if (const auto value = find_single(tables, code))
            return *value;
        cmap = tables.usecmap;
    }
    return -1;
}

// Returns how many values were written, or 0 if neither the CMap nor its parents map the code. The
// first CMap in the chain that has it, as a single value or as a sequence, decides.
int pdf_lookup_cmap_full(const pdf_cmap *cmap, unsigned int code, int values[PDF_CMAP_MAX_VALUES])
{
    while (cmap) {
        const pdf::CMapTables tables = pdf::tables_of(*cmap);
        if (const auto value = find_single(tables, code)) {
            values[0] = *value;
            return 1;
        }
        const auto sequence = std::ranges::lower_bound(tables.sequences, code, {}, &pdf::CodeSequence::code);
        // The copy ends just past the last value written, so the difference is the count: 3 for a
        // code that stands for "ffi".
        if (sequence != tables.sequences.end() && sequence->code == code)
            return static_cast<int>(std::ranges::copy(tables.values_of(*sequence), values).out - values);
        cmap = tables.usecmap;
    }
    return 0;
}
