// libjpeg's decompressor, with its errors turned into ours.
#pragma once

#include "runtime/vector.h"
#include "support/bytes.h"
#include "support/function_ref.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace kx {

/// Holds no context and frees nothing by itself: its owner calls release.
///
/// The builds of libjpeg that systems ship take no other memory back end, so once libjpeg has made its memory manager
/// its methods are replaced by ones that allocate from the context. Only what creating the decompressor takes, the
/// manager itself and the first block of its permanent pool, comes from the C library.
class JpegDecompressor : Pinned {
public:
    /// Supplies the next bytes, all earlier ones being used up; none at the end. It may throw.
    using Supplier = Bytes (*)(kx_context *ctx, void *user);

    /// Without a supplier the data ends after the bytes given to `set_input`. Data that ends early is completed with an
    /// end-of-image marker.
    void create(kx_context *ctx, Supplier supplier = nullptr, void *user = nullptr);
    void release(kx_context *ctx);

    /// Runs calls of libjpeg, and throws "jpeg error: ..." if one fails. libjpeg reports errors by a plain jump, so
    /// `calls` must not have objects with destructors.
    void run(kx_context *ctx, FunctionRef<void()> calls);

    void set_input(Bytes bytes);

    /// What libjpeg has not used yet of the bytes it was last given.
    size_t unread_input() const { return made_up_end_ ? 0 : source_.bytes_in_buffer; }

    jpeg_decompress_struct info{};

private:
    enum class Failure { none, library, thrown };
    struct BlockArray;
    struct PoolBlock;

    static JpegDecompressor &owner_of(void *client_data) { return *static_cast<JpegDecompressor *>(client_data); }

    [[noreturn]] void jump_back(Failure failure);
    void call_back(FunctionRef<void()> body);
    [[gnu::noinline]] void call_with_jump_point(FunctionRef<void()> calls);
    void refill();
    void skip(size_t count);
    void install_source();
    void install_block_arrays();
    void install_pools();
    void *pool_block(int pool, size_t size);
    template <class Row>
    Row **pool_rows(int pool, size_t row_size, size_t row_count);
    void free_pool(int pool);
    BlockArray *new_block_array(size_t width, size_t row_count);
    template <class T>
    T *allocate_until_release(size_t count);

    jpeg_error_mgr errors_{};
    jpeg_source_mgr source_{};
    Supplier supplier_ = nullptr;
    void *user_ = nullptr;
    bool made_up_end_ = false;
    Array<void *> allocations_;
    PoolBlock *pools_[JPOOL_NUMPOOLS]{};
    jpeg_memory_mgr library_memory_{}; // the methods that libjpeg's own manager came with

    // Valid during `run`.
    kx_context *ctx_ = nullptr;
    Failure failure_ = Failure::none;
    std::jmp_buf jump_point_;
};

} // namespace kx
