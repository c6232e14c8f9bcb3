#include "script/core/memory.h"

#include "script/core/value.h"

#include <cstdlib>

void *scr_default_alloc(void *, void *block, std::size_t size)
{
    if (size != 0)
        return std::realloc(block, size);
    std::free(block);
    return nullptr;
}

void *scr_allocator::resize(void *block, std::uint64_t size)
{
    count_work(static_cast<std::int64_t>(size / bytes_per_record));
    void *resized = size <= INT_MAX ? callback_(context_, block, static_cast<std::size_t>(size)) : nullptr;
    if (!resized)
        fail();
    allocation_count += static_cast<std::int64_t>(size / bytes_per_record);
    return resized;
}

void scr_allocator::free(void *block) const
{
    if (block)
        callback_(context_, block, 0);
}

void scr_allocator::fail()
{
    // Collect at the next instruction, so that whoever catches the error gets the garbage back.
    allocation_count = INT64_MAX / 2;
    throw scr_exception{scr_value::literal("out of memory")};
}
