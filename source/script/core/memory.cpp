/*
 * Routes allocations through the host's callback and charges them to the budget of the current
 * run. Sizes are kept in a header in front of each block, so callers only pass the pointer behind
 * it. A refusal in try_resize is a null result, which resize turns into an exception through fail,
 * while poll ends a run that has used up its steps or was told to stop.
 */
#include "script/core/memory.h"

#include "script/core/value.h"

#include <cstddef>
#include <cstdlib>

void *scr_default_alloc(void *, void *block, std::size_t size)
{
    if (size != 0)
        return std::realloc(block, size);
    std::free(block);
    return nullptr;
}

namespace {

// Each block begins with its size, so that a resize or a free knows by how much the heap changes.
struct alignas(std::max_align_t) BlockHeader {
    std::uint64_t size;
};

BlockHeader *header_of(void *block)
{
    return block ? static_cast<BlockHeader *>(block) - 1 : nullptr;
}

} // namespace

void *scr_allocator::try_resize(void *block, std::uint64_t size)
{
    BlockHeader *header = header_of(block);
    const std::uint64_t old_size = header ? header->size : 0;
    // The old size is taken off before the new one is added: with 60 MiB out, growing a block from
    // 4 to 8 MiB gives exactly 64 and passes. Shrinking is never refused by the heap limit.
    if (size > INT_MAX - sizeof(BlockHeader) || (size > old_size && bytes_ - old_size + size > most_bytes))
        return nullptr;
    auto *resized = static_cast<BlockHeader *>(callback_(context_, header, sizeof(BlockHeader) + size));
    if (!resized)
        return nullptr;
    bytes_ = bytes_ - old_size + size;
    resized->size = size;
    return resized + 1;
}

void *scr_allocator::resize(void *block, std::uint64_t size)
{
    // Steps are counted before the heap is touched, so a run that has to end throws here with the
    // block unchanged. A block of 1000 bytes counts as 3, one below 256 as 0.
    count_work(static_cast<std::int64_t>(size / bytes_per_record));
    void *resized = try_resize(block, size);
    if (!resized)
        fail();
    allocation_count += static_cast<std::int64_t>(size / bytes_per_record);
    return resized;
}

void scr_allocator::free(void *block)
{
    if (BlockHeader *header = header_of(block)) {
        bytes_ -= header->size;
        callback_(context_, header, 0);
    }
}

void scr_allocator::fail()
{
    // Collect at the next instruction, so that whoever catches the error gets the garbage back.
    allocation_count = INT64_MAX / 2;
    throw scr_exception{scr_value::literal("out of memory")};
}

void scr_allocator::poll()
{
    if (!stopped_) {
        if (work_ > most_work)
            stopped_ = "script took too many steps";
        else if (stop_ && stop_(stop_context_))
            stopped_ = "script stopped";
        else
            next_poll_ = std::min(work_ + work_between_polls, most_work);
    }
    // The reason stays set and next_poll_ stays behind work_ until start_run, so each later
    // count_work comes back here and throws again.
    if (stopped_)
        throw scr_exception{scr_value::literal(stopped_)};
}
