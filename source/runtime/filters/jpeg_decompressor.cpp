#include "runtime/filters/jpeg_decompressor.h"

#include "runtime/error.h"

namespace kx {

void JpegDecompressor::create(kx_context *ctx, Supplier supplier, void *user)
{
    supplier_ = supplier;
    user_ = user;
    info.client_data = this;
    info.err = jpeg_std_error(&errors_);
    errors_.error_exit = [](j_common_ptr info) { owner_of(info->client_data).jump_back(Failure::library); };
    run(ctx, [&] { jpeg_create_decompress(&info); });

    source_.init_source = source_.term_source = [](j_decompress_ptr) {};
    source_.resync_to_restart = jpeg_resync_to_restart;
    source_.fill_input_buffer = [](j_decompress_ptr info) -> boolean {
        owner_of(info->client_data).refill();
        return TRUE;
    };
    source_.skip_input_data = [](j_decompress_ptr info, long count) {
        if (count > 0)
            owner_of(info->client_data).skip(static_cast<size_t>(count));
    };
    info.src = &source_;
}

void JpegDecompressor::release()
{
    // This raises no errors, and accepts a record that is still zeroed.
    jpeg_destroy_decompress(&info);
}

void JpegDecompressor::run(kx_context *ctx, FunctionRef<void()> calls)
{
    ctx_ = ctx;
    failure_ = Failure::none;
    call_with_jump_point(calls);
    if (failure_ == Failure::supplier)
        kx_rethrow(ctx);
    if (failure_ == Failure::library) {
        char message[JMSG_LENGTH_MAX];
        errors_.format_message(reinterpret_cast<j_common_ptr>(&info), message);
        kx_throw(ctx, KX_ERROR_GENERIC, "jpeg error: %s", message);
    }
}

void JpegDecompressor::call_with_jump_point(FunctionRef<void()> calls)
{
    if (setjmp(jump_point_) == 0)
        calls();
}

void JpegDecompressor::jump_back(Failure failure)
{
    failure_ = failure;
    std::longjmp(jump_point_, 1);
}

void JpegDecompressor::set_input(Bytes bytes)
{
    source_.next_input_byte = bytes.data();
    source_.bytes_in_buffer = bytes.size();
    made_up_end_ = false;
}

void JpegDecompressor::refill()
{
    static constexpr uint8_t end_of_image[] = {0xFF, JPEG_EOI};

    Bytes bytes;
    set_input(bytes);
    if (supplier_ && attempt(ctx_, [&] { bytes = supplier_(ctx_, user_); }))
        jump_back(Failure::supplier);
    set_input(bytes.empty() ? end_of_image : bytes);
    made_up_end_ = bytes.empty();
}

void JpegDecompressor::skip(size_t count)
{
    while (count > source_.bytes_in_buffer) {
        count -= source_.bytes_in_buffer;
        refill();
        if (made_up_end_)
            return;
    }
    source_.next_input_byte += count;
    source_.bytes_in_buffer -= count;
}

} // namespace kx
