// Ranges of a seekable stream, and the search for the end of a PDF stream whose declared length is too short.
#include "runtime/filters/filter.h"
#include "runtime/vector.h"

namespace {

constexpr size_t buffer_size = 4096;

class RangeFilter : public kx::Filter {
public:
    explicit RangeFilter(std::span<const kx_range> ranges) : given_{ranges} {}

    void open(kx_context *ctx) override { ranges_.append(ctx, std::exchange(given_, {})); }
    void release(kx_context *ctx) override { ranges_.release(ctx); }

    kx::Bytes next(kx_context *ctx, size_t max) override
    {
        while (current_.length <= 0 && next_range_ < ranges_.size())
            current_ = ranges_[next_range_++];
        if (current_.length <= 0)
            return {};

        // The bytes are copied because another reader of the chain may move it before they are used.
        kx_seek(ctx, chain, current_.offset, SEEK_SET);
        const size_t left = current_.length;
        const size_t count = std::min({kx_stream_available(ctx, chain, max), left, buffer_size});
        kx_read(ctx, chain, buffer_.data(), count);
        current_.length -= static_cast<int>(count);
        advance(count);
        return {buffer_.data(), count};
    }

protected:
    int64_t source_offset() const { return current_.offset; }
    void advance(size_t count) { current_.offset = kx::wrapping_add(current_.offset, static_cast<int64_t>(count)); }

    std::array<uint8_t, buffer_size> buffer_;

private:
    std::span<const kx_range> given_; // The caller's, until `open` has copied them.
    kx::Array<kx_range> ranges_;
    size_t next_range_ = 0;
    kx_range current_{}; // What is left of it.
};

/// Where the data ends if the text holds "endstream" or "endobj": before the keyword and its end-of-line.
std::optional<size_t> find_data_end(std::string_view text)
{
    for (size_t at = text.find("end"); at != text.npos; at = text.find("end", at + 1)) {
        if (!text.substr(at).starts_with("endstream") && !text.substr(at).starts_with("endobj"))
            continue;
        at -= text.substr(0, at).ends_with('\n');
        at -= text.substr(0, at).ends_with('\r');
        return at;
    }
    return std::nullopt;
}

class PdfStreamFilter final : public RangeFilter {
public:
    using RangeFilter::RangeFilter;

    kx::Bytes next(kx_context *ctx, size_t max) override
    {
        if (phase_ == Phase::declared) {
            if (const kx::Bytes bytes = RangeFilter::next(ctx, max); !bytes.empty())
                return bytes;
            phase_ = Phase::searching;
        }
        return phase_ == Phase::searching ? search(ctx) : kx::Bytes{};
    }

private:
    enum class Phase { declared, searching, finished };

    /// The most that can lie at the end of a scan and still turn out to belong to a keyword.
    static constexpr size_t undecided = std::string_view{"\r\nendstream"}.size() - 1;

    kx::Bytes search(kx_context *ctx)
    {
        std::memmove(buffer_.data(), buffer_.data() + delivered_, filled_ - delivered_);
        filled_ -= delivered_;
        advance(std::exchange(delivered_, 0));

        // The keyword usually comes at once, so the first scans are short.
        scan_size_ = std::min(scan_size_ * 2, buffer_size);
        kx_seek(ctx, chain, kx::wrapping_add(source_offset(), static_cast<int64_t>(filled_)), SEEK_SET);
        const bool has_more = kx::read_until_full(ctx, chain, std::span{buffer_}.first(scan_size_), filled_);

        const std::optional<size_t> end = find_data_end(kx::as_text({buffer_.data(), filled_}));
        if (end || !has_more)
            phase_ = Phase::finished;
        delivered_ = end.value_or(has_more ? filled_ - undecided : filled_);
        return {buffer_.data(), delivered_};
    }

    Phase phase_ = Phase::declared;
    size_t scan_size_ = 16;
    size_t filled_ = 0; // The buffer holds this many bytes from the source offset on.
    size_t delivered_ = 0;
};

} // namespace

kx_stream *kx_open_null_n(kx_context *ctx, kx_stream *chain, const kx_range *ranges, int count)
{
    return kx::open_filter<RangeFilter>(ctx, chain, std::span{ranges, kx::saturate<size_t>(count)});
}

kx_stream *kx_open_null(kx_context *ctx, kx_stream *chain, int length, int64_t offset)
{
    const kx_range range{offset, length};
    return kx_open_null_n(ctx, chain, &range, 1);
}

kx_stream *kx_open_pdf_stream(kx_context *ctx, kx_stream *chain, int length, int64_t offset)
{
    const kx_range range{offset, length};
    return kx::open_filter<PdfStreamFilter>(ctx, chain, std::span{&range, 1});
}
