// kx-memory: the memory that drawing every page of a PDF file takes, through an allocator that counts.
//
//     kx-memory FILE STORE_MEGABYTES [FROM_PAGE]
//
// Draws each page at 150 dpi into an RGB pixmap on a context whose store is limited as asked, and prints the peak of
// the bytes held at once over the whole run, and the lowest and highest of the peaks of single pages from FROM_PAGE
// (50 unless given) to the end, each in megabytes. Memory that stays flat has the last two close together.

#include "../examples/arguments.h"
#include "document/refs.h"
#include "kelvo/kelvo.h"
#include "kelvo/pdf.h"
#include "runtime/error.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr float resolution = 150;
constexpr double megabyte = 1 << 20;

// Each block carries its size in front, in a slot wide enough to keep the block aligned for anything.
constexpr size_t header = alignof(std::max_align_t);

struct Counter {
    size_t held = 0;
    size_t peak = 0;

    void add(size_t size)
    {
        held += size;
        peak = std::max(peak, held);
    }
};

void *count_malloc(void *user, size_t size)
{
    auto *block = static_cast<unsigned char *>(std::malloc(size + header));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    static_cast<Counter *>(user)->add(size);
    return block + header;
}

void count_free(void *user, void *pointer)
{
    if (!pointer)
        return;
    auto *block = static_cast<unsigned char *>(pointer) - header;
    size_t size;
    std::memcpy(&size, block, sizeof size);
    static_cast<Counter *>(user)->held -= size;
    std::free(block);
}

void *count_realloc(void *user, void *pointer, size_t size)
{
    if (!pointer)
        return count_malloc(user, size);
    auto *block = static_cast<unsigned char *>(pointer) - header;
    size_t old_size;
    std::memcpy(&old_size, block, sizeof old_size);
    auto *moved = static_cast<unsigned char *>(std::realloc(block, size + header));
    if (!moved)
        return nullptr;
    std::memcpy(moved, &size, sizeof size);
    auto &counter = *static_cast<Counter *>(user);
    counter.held -= old_size;
    counter.add(size);
    return moved + header;
}

bool parse_number(std::string_view text, int &number)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc{} && end == text.data() + text.size() && number >= 1;
}

} // namespace

int main(int argc, char **argv)
{
    constexpr const char *usage = "usage: kx-memory FILE STORE_MEGABYTES [FROM_PAGE]\n";
    if (argc > 1 && asks_for_help(argv[1]))
        return show_help(usage);
    int store = 0, from_page = 50;
    if ((argc != 3 && argc != 4) || !parse_number(argv[2], store) || (argc == 4 && !parse_number(argv[3], from_page))) {
        std::fputs(usage, stderr);
        return 2;
    }

    Counter counter;
    const kx_alloc_context alloc{&counter, count_malloc, count_realloc, count_free};
    kx_context *ctx = kx_new_context(&alloc, nullptr, static_cast<size_t>(store) << 20);
    if (!ctx)
        return 1;
    size_t overall = 0, lowest = SIZE_MAX, highest = 0;
    const auto error = kx::attempt(ctx, [&] {
        const kx::Ref doc{ctx, reinterpret_cast<kx_document *>(pdf_open_document(ctx, argv[1]))};
        const int page_count = kx_count_pages(ctx, doc.get());
        for (int number = 0; number < page_count; ++number) {
            overall = std::max(overall, counter.peak);
            counter.peak = counter.held;
            const kx::Ref pixmap{ctx, kx_new_pixmap_from_page_number(ctx, doc.get(), number,
                                                                     kx_scale(resolution / 72, resolution / 72),
                                                                     kx_device_rgb(ctx), 0)};
            if (number + 1 >= from_page) {
                lowest = std::min(lowest, counter.peak);
                highest = std::max(highest, counter.peak);
            }
        }
    });
    if (error)
        std::fprintf(stderr, "kx-memory: %s\n", error.message());
    overall = std::max(overall, counter.peak);
    kx_drop_context(ctx);
    if (highest == 0)
        lowest = 0;
    std::printf("%.1f %.1f %.1f\n", static_cast<double>(overall) / megabyte, static_cast<double>(lowest) / megabyte,
                static_cast<double>(highest) / megabyte);
    return error ? 1 : 0;
}
