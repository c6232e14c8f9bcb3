// libjpeg's decompressor, with its errors turned into ours.
#pragma once

#include "runtime/vector.h"
#include "support/bytes.h"
#include "support/function_ref.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

struct backing_store_struct; // libjpeg's record of a temporary file, which nothing here opens

namespace kx {

/// The memory back end that libjpeg's memory manager is meant to be built on: its blocks come from these hooks, which
/// every function below finds through the client-data pointer of the decompressor. Any of init, term, available and
/// open_backing_store may be null; the four allocation hooks may not.
struct kx_jpeg_mem_hooks {
    int (*init)(j_common_ptr info);
    void (*term)(j_common_ptr info);
    long (*available)(j_common_ptr info, long min_bytes_needed, long max_bytes_needed, long already_allocated);
    void *(*alloc_small)(j_common_ptr info, size_t size);
    void (*free_small)(j_common_ptr info, void *block, size_t size);
    void *(*alloc_large)(j_common_ptr info, size_t size);
    void (*free_large)(j_common_ptr info, void *block, size_t size);
    void (*open_backing_store)(j_common_ptr info, backing_store_struct *store, long total_bytes_needed);
    void *user;
};

/// Fills `record` and answers it; answers null and leaves it as it was when an allocation hook is missing.
kx_jpeg_mem_hooks *kx_jpeg_init_mem_hooks(kx_jpeg_mem_hooks *record, void *user, int (*init)(j_common_ptr),
                                          void (*term)(j_common_ptr), long (*available)(j_common_ptr, long, long, long),
                                          void *(*alloc_small)(j_common_ptr, size_t),
                                          void (*free_small)(j_common_ptr, void *, size_t),
                                          void *(*alloc_large)(j_common_ptr, size_t),
                                          void (*free_large)(j_common_ptr, void *, size_t),
                                          void (*open_backing_store)(j_common_ptr, backing_store_struct *, long));

/// A null block means the memory ran out.
void *kx_jpeg_alloc_small(j_common_ptr info, size_t size);
void kx_jpeg_free_small(j_common_ptr info, void *block, size_t size);
void *kx_jpeg_alloc_large(j_common_ptr info, size_t size);
void kx_jpeg_free_large(j_common_ptr info, void *block, size_t size);
/// Without a hook libjpeg may use all it asks for.
long kx_jpeg_mem_available(j_common_ptr info, long min_bytes_needed, long max_bytes_needed, long already_allocated);
/// Without a hook there is no backing store, which libjpeg's error exit reports.
void kx_jpeg_open_backing_store(j_common_ptr info, backing_store_struct *store, long total_bytes_needed);
/// Without a hook 0.
long kx_jpeg_mem_init(j_common_ptr info);
void kx_jpeg_mem_term(j_common_ptr info);

/// Holds no context and frees nothing by itself: its owner calls release.
///
/// The builds of libjpeg that systems ship take no other memory back end, so once libjpeg has made its memory manager
/// its methods are replaced by ones that take their blocks from a hook record whose hooks allocate from the context.
/// Only what creating the decompressor takes, the manager itself and the first block of its permanent pool, comes from
/// the C library.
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

    struct Allocation {
        void *block;
        size_t size;
    };

    static JpegDecompressor &owner_of(void *client_data)
    {
        return *static_cast<JpegDecompressor *>(static_cast<kx_jpeg_mem_hooks *>(client_data)->user);
    }
    j_common_ptr common() { return reinterpret_cast<j_common_ptr>(&info); }

    [[noreturn]] void jump_back(Failure failure);
    void call_back(FunctionRef<void()> body);
    [[gnu::noinline]] void call_with_jump_point(FunctionRef<void()> calls);
    void refill();
    void skip(size_t count);
    void install_source();
    void install_block_arrays();
    void install_pools();
    void install_hooks(kx_context *ctx);
    template <auto allocate, class... Sizes>
    static auto pool_method(j_common_ptr info, int pool, Sizes... sizes);
    void *pool_block(int pool, size_t size, bool large);
    void *small_block(int pool, size_t size) { return pool_block(pool, size, false); }
    void *large_block(int pool, size_t size) { return pool_block(pool, size, true); }
    JSAMPARRAY sample_rows(int pool, JDIMENSION width, JDIMENSION row_count);
    JBLOCKARRAY block_rows(int pool, JDIMENSION width, JDIMENSION row_count);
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
    kx_jpeg_mem_hooks hooks_{};
    Array<Allocation> allocations_;
    PoolBlock *pools_[JPOOL_NUMPOOLS]{};
    jpeg_memory_mgr library_memory_{}; // the methods that libjpeg's own manager came with

    // Valid during `run`.
    kx_context *ctx_ = nullptr;
    Failure failure_ = Failure::none;
    std::jmp_buf jump_point_;
};

} // namespace kx
