// The records of CMaps. One made at run time owns its arrays. The built-in ones share generated arrays and refer to
// them by index: without pointers they are read-only data that loading the library does not touch.
#pragma once

#include "kelvo/pdf/cmap.h"
#include "kelvo/store.h"
#include "runtime/vector.h"

namespace pdf {

struct CodeSpace {
    int length; ///< Of its codes, in bytes.
    uint32_t low;
    uint32_t high;
};

/// Maps `low` to `out`, and the codes up to `high` to the values after that.
template <class Number>
struct CodeRange {
    Number low;
    Number high;
    Number out;
};

/// Maps a code to several values.
struct CodeSequence {
    uint32_t code;
    uint32_t start; ///< In the array of values, where their count precedes them.
};

inline constexpr int max_codespaces = 39;

/// The most CMaps that can lie behind one, each used by the one before.
inline constexpr int max_usecmap_chain = 32;

} // namespace pdf

struct pdf_cmap : kx_storable {
    char cmap_name[32];
    char usecmap_name[32];
    int wmode;
    int codespace_len;
    pdf::CodeSpace codespace[pdf::max_codespaces];

    /// Only the built-in records lack a drop slot.
    bool is_builtin() const { return drop == nullptr; }
};

/// The drop slot of CMaps; its address names their kind in the store.
void pdf_drop_cmap_imp(kx_context *ctx, kx_storable *storable);

namespace pdf {

/// A range as it was added, before overlaps are resolved. Each code maps to the same leading values, if any, and then
/// to one that counts up from `out`.
struct PendingRange : CodeRange<uint32_t> {
    uint32_t order;
    uint32_t leading_start;
    uint32_t leading_count;
};

struct OwnedCMap : pdf_cmap {
    pdf_cmap *usecmap;

    // Until it is frozen.
    kx::Array<PendingRange> pending;
    kx::Array<int> leading_values;

    kx::Array<PendingRange> pending_notdefs;

    // From then on; see CMapTables.
    kx::Array<CodeRange<uint16_t>> ranges;
    kx::Array<CodeRange<uint32_t>> wide_ranges;
    kx::Array<CodeSequence> sequences;
    kx::Array<int> values;
    kx::Array<CodeRange<uint32_t>> notdefs;
};

struct BuiltinCMap : pdf_cmap {
    struct Slice {
        uint32_t start;
        uint32_t count;
    };

    int usecmap_index; ///< -1 for none.
    Slice ranges;
    Slice wide_ranges;
    Slice sequences;
};

inline constexpr int builtin_cmap_count = 70;
extern const CodeRange<uint16_t> builtin_ranges[];
extern const CodeRange<uint32_t> builtin_wide_ranges[];
extern const CodeSequence builtin_sequences[];
extern const int builtin_values[];

/// The frozen mappings of a CMap of either kind. Each array is sorted by code, and no code occurs twice among them.
struct CMapTables {
    std::span<const CodeRange<uint16_t>> ranges;
    std::span<const CodeRange<uint32_t>> wide_ranges; ///< Those whose three numbers do not all fit 16 bits.
    std::span<const CodeSequence> sequences;
    const int *values;
    const pdf_cmap *usecmap;
    /// Each maps all its codes to the one CID `out`.
    std::span<const CodeRange<uint32_t>> notdefs;

    std::span<const int> values_of(CodeSequence sequence) const
    {
        return {values + sequence.start + 1, static_cast<size_t>(values[sequence.start])};
    }
};

CMapTables tables_of(const pdf_cmap &cmap);

/// Throws for a built-in CMap.
OwnedCMap &changeable(kx_context *ctx, pdf_cmap *cmap);

/// Stands for a byte that may begin a code of several bytes, which only pdf_decode_cmap can tell.
inline constexpr int longer_code = -2;

/// For each byte, the CID that decode_cid gives it at the start of a string when it is a whole code whatever follows.
/// For every other byte, longer_code.
void find_one_byte_codes(const pdf_cmap &cmap, std::span<int, 256> cids);

/// Maps `low` to `values`, and each further code up to `high` to the same with the last value one higher.
void map_range_to_many(kx_context *ctx, pdf_cmap *cmap, uint32_t low, uint32_t high, std::span<const int> values);

/// Maps the codes from `low` to `high` to `cid` where they have no mapping of their own, or are in no code space.
void map_notdef_range(kx_context *ctx, pdf_cmap *cmap, uint32_t low, uint32_t high, int cid);

/// The CID of a code that has no mapping of its own, or is in no code space: its notdef mapping, else 0.
int lookup_notdef(const pdf_cmap *cmap, uint32_t code);

struct DecodedCode {
    int length;
    uint32_t code;
    int cid;
};

/// Reads the code at `start` (of at least one byte) and finds its CID, as ISO 32000-1, 9.7.6.3 has it. Bytes in no
/// code space make a code as long as the code space that the first of them partly matches; that code and a code that
/// maps to nothing take lookup_notdef.
DecodedCode decode_cid(const pdf_cmap &cmap, const unsigned char *start, const unsigned char *end);

} // namespace pdf

/// Sorted by name.
extern const pdf::BuiltinCMap pdf_builtin_cmaps[];
