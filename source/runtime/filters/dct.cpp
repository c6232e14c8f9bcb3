// DCTDecode, over libjpeg.
#include "runtime/filters/filter.h"
#include "runtime/filters/jpeg_decompressor.h"

namespace {

constexpr int max_l2factor = 3;

// The values of the ColorTransform parameter and of the Adobe marker.
constexpr int transform_from_data = -1;
constexpr int transform_ycc = 1;
constexpr int transform_ycck = 2;

/// Components with the ids R, G and B were stored untransformed, which libjpeg also takes them to be.
bool names_rgb_components(const jpeg_decompress_struct &info)
{
    constexpr int ids[] = {'R', 'G', 'B'};
    return info.num_components == 3 &&
           std::ranges::equal(std::span{info.comp_info, 3}, ids, {}, &jpeg_component_info::component_id);
}

void choose_color_space(jpeg_decompress_struct &info, int transform)
{
    if (info.saw_Adobe_marker)
        transform = info.Adobe_transform;
    else if (transform == transform_from_data && info.num_components == 3)
        transform = names_rgb_components(info) ? 0 : transform_ycc;

    if (info.num_components == 3)
        info.jpeg_color_space = transform == transform_ycc ? JCS_YCbCr : JCS_RGB;
    else if (info.num_components == 4)
        info.jpeg_color_space = transform == transform_ycc || transform == transform_ycck ? JCS_YCCK : JCS_CMYK;
}

/// Delivers a scan line at a time.
class DctFilter final : public kx::Filter {
public:
    DctFilter(int transform, int l2factor, kx_stream *tables)
        : transform_{transform}, l2factor_{l2factor}, given_tables_{tables}
    {
    }

    void open(kx_context *ctx) override
    {
        tables_ = kx_keep_stream(ctx, given_tables_);
        if (tables_)
            kx::stack_on(ctx, stream, tables_);
    }

    void release(kx_context *ctx) override
    {
        jpeg_.release(ctx);
        kx_free(ctx, row_);
        kx_drop_stream(ctx, tables_);
    }

    kx::Bytes next(kx_context *ctx, size_t) override
    {
        // libjpeg cannot resume a call that it was jumped out of.
        if (std::exchange(interrupted_, true))
            kx_throw(ctx, KX_ERROR_GENERIC, "jpeg error: decoding was interrupted");
        if (!row_)
            start(ctx);
        const kx::Bytes row = rows_remain() ? read_row(ctx) : kx::Bytes{};
        interrupted_ = false;
        return row;
    }

private:
    bool rows_remain() const { return jpeg_.info.output_scanline < jpeg_.info.output_height; }

    static kx::Bytes supply(kx_context *ctx, void *user)
    {
        kx_stream *source = static_cast<DctFilter *>(user)->source_;
        source->rp = source->wp;
        const kx::Bytes bytes = kx::available_bytes(ctx, source, 1);
        if (bytes.empty())
            kx_warn(ctx, "premature end of file in jpeg");
        return bytes;
    }

    /// Lends libjpeg the window of `source` for the calls, and leaves unread there what it does not use.
    void run(kx_context *ctx, kx_stream *source, kx::FunctionRef<void()> calls)
    {
        source_ = source;
        jpeg_.set_input({source->rp, source->wp});
        const kx::Defer take_back{[&] { source->rp = source->wp - jpeg_.unread_input(); }};
        jpeg_.run(ctx, calls);
    }

    void start(kx_context *ctx)
    {
        jpeg_decompress_struct &info = jpeg_.info;
        jpeg_.create(ctx, supply, this);
        for (int c; (c = kx_stream_peek_byte(ctx, chain)) == '\r' || c == '\n';)
            kx_stream_read_byte(ctx, chain);

        if (tables_)
            run(ctx, tables_, [&] { jpeg_read_header(&info, FALSE); });
        run(ctx, chain, [&] {
            jpeg_read_header(&info, TRUE);
            choose_color_space(info, transform_);
            info.scale_num = DCTSIZE >> l2factor_;
            info.scale_denom = DCTSIZE;
            jpeg_start_decompress(&info);
        });
        stride_ = kx::size_product(ctx, info.output_width, info.output_components);
        row_ = kx::allocate<uint8_t>(ctx, stride_);
    }

    kx::Bytes read_row(kx_context *ctx)
    {
        run(ctx, chain, [&] { jpeg_read_scanlines(&jpeg_.info, &row_, 1); });
        if (!rows_remain())
            skip_end_marker();
        return {row_, stride_};
    }

    /// Whether libjpeg has come to the marker by now depends on how far its bit buffer happens to reach.
    void skip_end_marker()
    {
        constexpr std::string_view end_of_image = "\xFF\xD9";
        const bool seen = jpeg_.info.unread_marker != 0 || jpeg_input_complete(&jpeg_.info);
        if (!seen && kx::as_text({chain->rp, chain->wp}).starts_with(end_of_image))
            chain->rp += end_of_image.size();
    }

    int transform_, l2factor_;
    kx_stream *given_tables_;
    kx_stream *tables_ = nullptr;
    kx_stream *source_ = nullptr; // The tables or the chain, whichever libjpeg is reading.
    kx::JpegDecompressor jpeg_;
    uint8_t *row_ = nullptr;
    size_t stride_ = 0;
    bool interrupted_ = false;
};

} // namespace

kx_stream *kx_open_dctd(kx_context *ctx, kx_stream *chain, int color_transform, int l2factor, kx_stream *tables)
{
    return kx::open_filter<DctFilter>(ctx, chain, color_transform, std::clamp(l2factor, 0, max_l2factor), tables);
}
