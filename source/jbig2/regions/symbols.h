// The symbols that a segment can use, numbered through.
#pragma once

#include "jbig2/segment.h"

namespace kx::jbig2 {

class SymbolList {
public:
    static constexpr int64_t most_symbols = (1 << 30) - 1;

    explicit SymbolList(Heap heap) : sets_{heap} {}

    /// Takes in the dictionaries that the segment refers to, but for those that export nothing.
    bool gather(const Job &job);

    /// Lets the list go on with the symbols of the dictionary that is being decoded.
    void continue_with(const List<Jbig2Bitmap> &glyphs) { new_glyphs_ = &glyphs; }

    int dictionary_count() const { return static_cast<int>(sets_.size()); }
    int64_t imported_count() const { return imported_count_; }
    int64_t count() const { return imported_count_ + (new_glyphs_ ? static_cast<int64_t>(new_glyphs_->size()) : 0); }

    struct Symbol {
        const Jbig2Bitmap *glyph; // Null if its dictionary announced it and did not deliver.
        int dictionary;
        int index;
    };

    /// `id` must be below count().
    Symbol operator[](int64_t id) const;

private:
    struct NumberedSet {
        int64_t first_id;
        const Jbig2GlyphSet *set;
    };

    List<NumberedSet> sets_;
    int64_t imported_count_ = 0;
    const List<Jbig2Bitmap> *new_glyphs_ = nullptr;
};

} // namespace kx::jbig2
