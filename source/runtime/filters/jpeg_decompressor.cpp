/*
 * Feeds libjpeg's decompressor from the owning object and routes its errors and memory back
 * through it. The object is linked to libjpeg's record first; once libjpeg has built its memory
 * manager, the source, block-array and pool methods are replaced. Calls that may fail go through
 * `run`, which sets a jump point: a libjpeg error, or an exception stopped in a callback, is noted
 * in `failure_`, jumps back there and is thrown on. Pool blocks go with their pool, while arrays
 * of coefficient blocks stay until `release`.
 */
#include "runtime/filters/jpeg_decompressor.h"

#include "runtime/error.h"

#include <jerror.h>

#include <cstring>

namespace kx {

kx_jpeg_mem_hooks *kx_jpeg_init_mem_hooks(kx_jpeg_mem_hooks *record, void *user, int (*init)(j_common_ptr),
                                          void (*term)(j_common_ptr), long (*available)(j_common_ptr, long, long, long),
                                          void *(*alloc_small)(j_common_ptr, size_t),
                                          void (*free_small)(j_common_ptr, void *, size_t),
                                          void *(*alloc_large)(j_common_ptr, size_t),
                                          void (*free_large)(j_common_ptr, void *, size_t),
                                          void (*open_backing_store)(j_common_ptr, backing_store_struct *, long))
{
    if (!alloc_small || !free_small || !alloc_large || !free_large)
        return nullptr;
    *record = {init, term, available, alloc_small, free_small, alloc_large, free_large, open_backing_store, user};
    return record;
}

namespace {

const kx_jpeg_mem_hooks &hooks_of(j_common_ptr info)
{
    return *static_cast<const kx_jpeg_mem_hooks *>(info->client_data);
}

} // namespace

void *kx_jpeg_alloc_small(j_common_ptr info, size_t size)
{
    return hooks_of(info).alloc_small(info, size);
}

void kx_jpeg_free_small(j_common_ptr info, void *block, size_t size)
{
    hooks_of(info).free_small(info, block, size);
}

void *kx_jpeg_alloc_large(j_common_ptr info, size_t size)
{
    return hooks_of(info).alloc_large(info, size);
}

void kx_jpeg_free_large(j_common_ptr info, void *block, size_t size)
{
    hooks_of(info).free_large(info, block, size);
}

long kx_jpeg_mem_available(j_common_ptr info, long min_bytes_needed, long max_bytes_needed, long already_allocated)
{
    const auto &hooks = hooks_of(info);
    return hooks.available ? hooks.available(info, min_bytes_needed, max_bytes_needed, already_allocated)
                           : max_bytes_needed;
}

void kx_jpeg_open_backing_store(j_common_ptr info, backing_store_struct *store, long total_bytes_needed)
{
    const auto &hooks = hooks_of(info);
    if (!hooks.open_backing_store)
        ERREXIT(info, JERR_NO_BACKING_STORE);
    hooks.open_backing_store(info, store, total_bytes_needed);
}

long kx_jpeg_mem_init(j_common_ptr info)
{
    const auto &hooks = hooks_of(info);
    return hooks.init ? hooks.init(info) : 0;
}

void kx_jpeg_mem_term(j_common_ptr info)
{
    if (const auto &hooks = hooks_of(info); hooks.term)
        hooks.term(info);
}

// The order matters. The hooks and `error_exit` come first because creation itself may fail, and
// `error_exit` finds this object through `client_data`; libjpeg keeps `err` and `client_data` when
// it clears the record. The source and the memory methods come afterwards, since creation resets
// `src` and makes the `mem` they are written to.
void JpegDecompressor::create(kx_context *ctx, Supplier supplier, void *user)
{
    supplier_ = supplier;
    user_ = user;
    install_hooks(ctx);
    info.err = jpeg_std_error(&errors_);
    errors_.error_exit = [](j_common_ptr info) { owner_of(info->client_data).jump_back(Failure::library); };
    run(ctx, [&] {
        jpeg_create_decompress(&info);
        kx_jpeg_mem_init(common());
    });
    install_source();
    install_block_arrays();
    install_pools();
}

/// The hooks allocate from the context without throwing, as libjpeg's back end would; the methods that call them throw
/// when they answer null.
void JpegDecompressor::install_hooks(kx_context *ctx)
{
    // The hooks are plain function pointers, so these lambdas capture nothing and reach the object
    // through `client_data`. `ctx_` must therefore be current whenever libjpeg allocates or frees.
    const auto allocate = [](j_common_ptr info, size_t size) {
        return kx_malloc_no_throw(owner_of(info->client_data).ctx_, size);
    };
    const auto free = [](j_common_ptr info, void *block, size_t) { kx_free(owner_of(info->client_data).ctx_, block); };
    if (!kx_jpeg_init_mem_hooks(&hooks_, this, nullptr, nullptr, nullptr, allocate, free, allocate, free, nullptr))
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot initialize custom JPEG memory handler");
    info.client_data = &hooks_;
}

void JpegDecompressor::install_source()
{
    source_.init_source = source_.term_source = [](j_decompress_ptr) {};
    source_.resync_to_restart = jpeg_resync_to_restart;
    // TRUE promises libjpeg at least one new byte. That holds at the end of the data too, because
    // `refill` then supplies a marker.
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

/// What stands behind libjpeg's opaque handle of a virtual array of coefficient blocks.
struct JpegDecompressor::BlockArray {
    JBLOCKARRAY rows;
    size_t row_count;
};

void JpegDecompressor::install_block_arrays()
{
    // The pool and the pre-zero flag go unused: the blocks are zeroed in any case and live until
    // `release`, whichever pool was asked for. The maximum access height is not needed, as the
    // whole array is in memory.
    info.mem->request_virt_barray = [](j_common_ptr info, int, boolean, JDIMENSION width, JDIMENSION rows, JDIMENSION) {
        JpegDecompressor &self = owner_of(info->client_data);
        BlockArray *array = nullptr;
        self.call_back([&] { array = self.new_block_array(width, rows); });
        return reinterpret_cast<jvirt_barray_ptr>(array);
    };
    // Answers pointers into the full array, so nothing is swapped in and the writable flag has no
    // effect. Of 10 rows, 2 from row 8 pass, while 3 raise the error.
    info.mem->access_virt_barray = [](j_common_ptr info, jvirt_barray_ptr handle, JDIMENSION first, JDIMENSION count,
                                      boolean) {
        const auto &array = *reinterpret_cast<BlockArray *>(handle);
        if (!fits_within(first, count, array.row_count))
            ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
        return array.rows + first;
    };
}

// Makes one run of blocks and a table of pointers to its rows. With blocks of 128 bytes, 4 rows of
// 10 take 5,120 bytes; 5,152 are requested, so that the start can move up to a multiple of 32.
JpegDecompressor::BlockArray *JpegDecompressor::new_block_array(size_t width, size_t row_count)
{
    constexpr size_t simd_alignment = 32;
    const size_t size = size_product(ctx_, width, row_count, sizeof(JBLOCK));
    size_t room = size_sum(ctx_, size, simd_alignment);
    void *blocks = allocate_until_release<uint8_t>(room);
    std::align(simd_alignment, size, blocks, room);

    auto *array = allocate_until_release<BlockArray>(1);
    *array = {allocate_until_release<JBLOCKROW>(row_count), row_count};
    for (size_t y = 0; y < row_count; ++y)
        array->rows[y] = static_cast<JBLOCKROW>(blocks) + y * width;
    return array;
}

/// What comes before each block of a pool.
struct JpegDecompressor::PoolBlock {
    PoolBlock *next;
    // The address the hook gave, which is the one to free; alignment can leave a gap between it
    // and this header.
    void *allocation;
    size_t size;
    bool large;
};

namespace {

// libjpeg's SIMD code takes its blocks to be aligned so, and rows of samples to be padded to twice that, which it may
// read and write in full.
constexpr size_t pool_alignment = 32;
constexpr size_t sample_row_step = 2 * pool_alignment;

/// A bad pool number means libjpeg itself is broken; it raises the error as its own manager would.
int checked_pool(j_common_ptr info, int pool)
{
    if (pool < 0 || pool >= JPOOL_NUMPOOLS)
        ERREXIT1(info, JERR_BAD_POOL_ID, pool);
    return pool;
}

} // namespace

/// One of libjpeg's methods that allocate in a pool: it checks the pool, and stops what `allocate` throws before it
/// can cross libjpeg's frames.
template <auto allocate, class... Sizes>
auto JpegDecompressor::pool_method(j_common_ptr info, int pool, Sizes... sizes)
{
    JpegDecompressor &self = owner_of(info->client_data);
    // Stays outside `call_back`: a bad number jumps straight to the jump point, and that jump must
    // not cross the frames of `attempt`.
    checked_pool(info, pool);
    decltype((self.*allocate)(pool, sizes...)) result = nullptr;
    self.call_back([&] { result = (self.*allocate)(pool, sizes...); });
    return result;
}

void JpegDecompressor::install_pools()
{
    // Copied before the methods are replaced, because the library's own `free_pool` and
    // `self_destruct` still have to free what creation allocated.
    library_memory_ = *info.mem;
    jpeg_memory_mgr &memory = *info.mem;
    memory.alloc_small = pool_method<&JpegDecompressor::small_block>;
    memory.alloc_large = pool_method<&JpegDecompressor::large_block>;
    memory.alloc_sarray = pool_method<&JpegDecompressor::sample_rows>;
    memory.alloc_barray = pool_method<&JpegDecompressor::block_rows>;
    memory.free_pool = [](j_common_ptr info, int pool) {
        JpegDecompressor &self = owner_of(info->client_data);
        self.free_pool(checked_pool(info, pool));
        self.library_memory_.free_pool(info, pool);
    };
    memory.self_destruct = [](j_common_ptr info) {
        JpegDecompressor &self = owner_of(info->client_data);
        for (int pool = 0; pool < JPOOL_NUMPOOLS; ++pool)
            self.free_pool(pool);
        kx_jpeg_mem_term(info);
        self.library_memory_.self_destruct(info);
    };
}

// Puts padding, header and data in one allocation, the header right before the aligned data. With
// a 32-byte header, 100 bytes take 100 + 32 + 31 = 163. If the allocation is at address 16, the
// data moves from 48 up to 64 and ends at 164, short of the allocation's end at 179. The new block
// becomes the head of its pool's list.
void *JpegDecompressor::pool_block(int pool, size_t size, bool large)
{
    const size_t allocated = size_sum(ctx_, size, sizeof(PoolBlock), pool_alignment - 1);
    void *allocation = large ? kx_jpeg_alloc_large(common(), allocated) : kx_jpeg_alloc_small(common(), allocated);
    if (!allocation)
        kx_throw(ctx_, KX_ERROR_MEMORY, "malloc of %zu bytes failed", allocated);
    void *start = static_cast<uint8_t *>(allocation) + sizeof(PoolBlock);
    size_t room = allocated - sizeof(PoolBlock);
    std::align(pool_alignment, size, start, room);
    auto *block = static_cast<PoolBlock *>(start) - 1;
    *block = {pools_[pool], allocation, allocated, large};
    pools_[pool] = block;
    return start;
}

JSAMPARRAY JpegDecompressor::sample_rows(int pool, JDIMENSION width, JDIMENSION row_count)
{
    // Rounds up to a multiple of 64 bytes: a width of 100 gives 163 / 64 * 64 = 128, and 64 stays
    // 64.
    const size_t row_size =
        size_sum(ctx_, width * sizeof(JSAMPLE), sample_row_step - 1) / sample_row_step * sample_row_step;
    return pool_rows<JSAMPLE>(pool, row_size, row_count);
}

JBLOCKARRAY JpegDecompressor::block_rows(int pool, JDIMENSION width, JDIMENSION row_count)
{
    return pool_rows<JBLOCK>(pool, size_product(ctx_, width, sizeof(JBLOCK)), row_count);
}

/// Rows of `row_size` bytes, which keeps their alignment, in one block, and an array of pointers to them.
template <class Row>
Row **JpegDecompressor::pool_rows(int pool, size_t row_size, size_t row_count)
{
    auto *samples = static_cast<uint8_t *>(pool_block(pool, size_product(ctx_, row_size, row_count), true));
    auto **rows = static_cast<Row **>(pool_block(pool, size_product(ctx_, row_count, sizeof(Row *)), false));
    for (size_t y = 0; y < row_count; ++y)
        rows[y] = reinterpret_cast<Row *>(samples + y * row_size);
    return rows;
}

void JpegDecompressor::free_pool(int pool)
{
    for (PoolBlock *block = std::exchange(pools_[pool], nullptr); block;) {
        // The header lies inside the memory being freed, so it is copied, and `block` moves on,
        // before the hook is called.
        const PoolBlock freed = *std::exchange(block, block->next);
        (freed.large ? kx_jpeg_free_large : kx_jpeg_free_small)(common(), freed.allocation, freed.size);
    }
}

template <class T>
T *JpegDecompressor::allocate_until_release(size_t count)
{
    const size_t size = size_product(ctx_, count, sizeof(T));
    // Room for the record is made before the block is allocated, so that a failure to grow the
    // list cannot lose the block.
    allocations_.make_room(ctx_, 1);
    void *block = kx_jpeg_alloc_large(common(), size);
    if (!block)
        kx_throw(ctx_, KX_ERROR_MEMORY, "calloc (%zu x %zu bytes) failed", count, sizeof(T));
    std::memset(block, 0, size);
    return static_cast<T *>(allocations_.push(ctx_, Allocation{block, size}).block);
}

void JpegDecompressor::release(kx_context *ctx)
{
    // This raises no errors, and accepts a record that is still zeroed.
    ctx_ = ctx;
    // This frees the pools through the hooks, which need `ctx_` set. The coefficient arrays go
    // only afterwards, when libjpeg no longer uses them.
    jpeg_destroy_decompress(&info);
    for (const Allocation &allocation : allocations_)
        kx_jpeg_free_large(common(), allocation.block, allocation.size);
    allocations_.release(ctx);
}

void JpegDecompressor::run(kx_context *ctx, FunctionRef<void()> calls)
{
    ctx_ = ctx;
    failure_ = Failure::none;
    call_with_jump_point(calls);
    if (failure_ == Failure::thrown)
        kx_rethrow(ctx);
    if (failure_ == Failure::library) {
        char message[JMSG_LENGTH_MAX];
        errors_.format_message(reinterpret_cast<j_common_ptr>(&info), message);
        kx_throw(ctx, KX_ERROR_GENERIC, "jpeg error: %s", message);
    }
}

void JpegDecompressor::call_with_jump_point(FunctionRef<void()> calls)
{
    // `setjmp` answers 0 at first and 1 after a jump; then the calls are abandoned and `run` reads
    // the reason from `failure_`. The jump point holds only while this function is active.
    if (setjmp(jump_point_) == 0)
        calls();
}

/// Runs code of ours from within libjpeg. What it throws goes on from `run`.
void JpegDecompressor::call_back(FunctionRef<void()> body)
{
    if (attempt(ctx_, body))
        jump_back(Failure::thrown);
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
    // Emptied first, so that no pointer to used-up bytes is left if the supplier throws.
    set_input(bytes);
    if (supplier_)
        call_back([&] { bytes = supplier_(ctx_, user_); });
    set_input(bytes.empty() ? end_of_image : bytes);
    // Must follow `set_input`, which resets it. `unread_input` then leaves the marker out of its
    // count.
    made_up_end_ = bytes.empty();
}

// With 10 bytes left, skipping 25 uses those up, refills and skips 15 of the new ones. At the
// made-up end it stops, leaving the marker for libjpeg to read.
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
