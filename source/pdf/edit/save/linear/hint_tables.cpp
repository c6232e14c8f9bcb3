// The hint tables of a linearized file (ISO 32000-1, F.4).
#include "pdf/edit/save/linear/linear.h"

#include <bit>

using pdf::LinearPage;

namespace {

int bits_in(int64_t value)
{
    return static_cast<int>(std::bit_width(static_cast<uint64_t>(value)));
}

/// A value for each page or group. Tables store the least of them once, and then the differences.
struct Column {
    explicit Column(kx_context *ctx) : values{ctx} {}

    int64_t least() const { return *std::ranges::min_element(values); }
    int64_t greatest() const { return *std::ranges::max_element(values); }
    int width() const { return bits_in(greatest() - least()); }

    kx::Vector<int64_t> values;
};

/// Every object of the first page, and then every shared object, is a group of its own.
class HintWriter {
public:
    HintWriter(kx_context *ctx, kx_buffer *buffer, const pdf::LinearOrder &order, std::span<const pdf::Extent> extents)
        : ctx_{ctx}, buffer_{buffer}, order_{order}, extents_{extents}, first_page_{order.pages[0].objects}
    {
    }

    /// Tables F.3 and F.4. A page's content streams are described as being all of the page.
    void write_page_table()
    {
        Column object_counts{ctx_}, lengths{ctx_}, reference_counts{ctx_};
        for (const LinearPage &page : order_.pages) {
            object_counts.values.push(page.objects.count());
            lengths.values.push(extents_[page.objects.end - 1].end - extents_[page.objects.first].start);
            reference_counts.values.push(is_first(page) ? 0 : page.borrowed.count());
        }
        const int reference_count_width = bits_in(reference_counts.greatest());
        const int group_width = bits_in(group_count() - 1);

        field(object_counts.least(), 32);
        field(extents_[first_page_.first].start, 32);
        field(object_counts.width(), 16);
        field(lengths.least(), 32);
        field(lengths.width(), 16);
        field(0, 32); // The least offset of a content stream, and the width of the others.
        field(0, 16);
        field(0, 32); // The least length of a content stream, and the width of the others.
        field(lengths.width(), 16);
        field(reference_count_width, 16);
        field(group_width, 16);
        field(0, 16); // The width and the denominator of positions within content streams.
        field(0, 16);

        write_differences(object_counts);
        write_differences(lengths);
        write_values(reference_counts, 0, reference_count_width);
        write_references(group_width);
        write_differences(lengths);
    }

    /// Tables F.5 and F.6.
    void write_shared_table()
    {
        Column lengths{ctx_};
        for (const pdf::NumberRange range : {first_page_, order_.shared}) {
            for (int num = range.first; num < range.end; ++num)
                lengths.values.push(extents_[num].end - extents_[num].start);
        }

        field(order_.shared.first, 32);
        field(extents_[order_.shared.first].start, 32);
        field(first_page_.count(), 32);
        field(group_count(), 32);
        field(0, 16); // The width of the number of further objects in a group.
        field(lengths.least(), 32);
        field(lengths.width(), 16);

        write_differences(lengths);
        for (int group = 0; group < group_count(); ++group)
            field(0, 1); // It has no signature.
        kx_append_bits_pad(ctx_, buffer_);
    }

    /// Table F.7, for the objects of the outline tree.
    void write_outline_table()
    {
        const pdf::NumberRange outlines = order_.outlines;
        field(outlines.first, 32);
        field(extents_[outlines.first].start, 32);
        field(outlines.count(), 32);
        field(extents_[outlines.end - 1].end - extents_[outlines.first].start, 32);
    }

private:
    bool is_first(const LinearPage &page) const { return &page == &order_.pages.front(); }
    int group_count() const { return first_page_.count() + order_.shared.count(); }

    int group_of(int num) const
    {
        return first_page_.contains(num) ? num - first_page_.first : first_page_.count() + num - order_.shared.first;
    }

    void field(int64_t value, int width)
    {
        if (bits_in(value) > width || width > 32)
            kx_throw(ctx_, KX_ERROR_GENERIC, "file is too large to be linearized");
        kx_append_bits(ctx_, buffer_, static_cast<int>(value), width);
    }

    void write_values(const Column &column, int64_t base, int width)
    {
        for (const int64_t value : column.values)
            field(value - base, width);
        kx_append_bits_pad(ctx_, buffer_);
    }

    void write_differences(const Column &column) { write_values(column, column.least(), column.width()); }

    /// The first page has all its objects at hand, and refers to none.
    void write_references(int width)
    {
        for (const LinearPage &page : std::span{order_.pages}.subspan(1)) {
            for (const int num : page.borrowed)
                field(group_of(num), width);
        }
        kx_append_bits_pad(ctx_, buffer_);
    }

    kx_context *ctx_;
    kx_buffer *buffer_;
    const pdf::LinearOrder &order_;
    std::span<const pdf::Extent> extents_;
    pdf::NumberRange first_page_;
};

} // namespace

pdf::HintOffsets pdf_save_hint_tables(kx_context *ctx, kx_buffer *buffer, const pdf::LinearOrder &order,
                                      std::span<const pdf::Extent> extents)
{
    HintWriter writer{ctx, buffer, order, extents};
    pdf::HintOffsets offsets;
    writer.write_page_table();
    offsets.shared_table = buffer->len;
    writer.write_shared_table();
    if (order.outlines.count() > 0) {
        offsets.outline_table = buffer->len;
        writer.write_outline_table();
    }
    return offsets;
}
