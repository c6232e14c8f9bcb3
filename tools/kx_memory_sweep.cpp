// kx-memory-sweep: refuses one allocation at a time while a document is opened, its first page drawn and its text
// extracted, and checks what comes of each refusal.
//
//     kx-memory-sweep [-p PASSWORD] [-r DPI] [-n RUNS | -o REQUEST] [-s SECONDS] FILE...
//
// The files are PDF files. For each it first does the job with nothing refused, and counts the requests to the
// allocator. Then it does the job again on a fresh context once for every request, refusing that request alone; with
// -n, for only that many of them, spread evenly and starting at a random offset. Each run must either throw
// KX_ERROR_MEMORY or give exactly the pixels and text of the first run, must free all that it allocated, and must end
// within SECONDS (60 unless given). Prints one line a file, and one a faulty run; the exit status is 1 if any run was
// faulty. The library's own warnings are not printed, but for -o, which refuses only the request with that number, to
// show what comes of it.

#include "../examples/arguments.h"
#include "document/refs.h"
#include "kelvo/kelvo.h"
#include "kelvo/pdf.h"
#include "runtime/error.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace {

constexpr char usage[] =
    "usage: kx-memory-sweep [-p PASSWORD] [-r DPI] [-n RUNS | -o REQUEST] [-s SECONDS] FILE...\n"
    "\n"
    "  refuses each request to the allocator in turn while each PDF FILE is opened, its first page drawn at DPI\n"
    "  (72 by default) and its text extracted; a run must fail for want of memory or give the same page, free all\n"
    "  it allocated and end within SECONDS (60 by default)\n"
    "  -n       only RUNS of the requests, spread evenly from a random start\n"
    "  -o       only the request with this number, showing the library's warnings\n";

/// Counts requests and live blocks, and refuses the request with a given number.
struct Allocator {
    kx_alloc_context record{this, allocate, reallocate, release};
    size_t requests = 0;
    size_t live = 0;
    size_t refused = SIZE_MAX;

    bool refuses() { return requests++ == refused; }

    static void *allocate(void *user, size_t size)
    {
        auto &self = *static_cast<Allocator *>(user);
        if (self.refuses())
            return nullptr;
        void *block = std::malloc(size);
        self.live += block != nullptr;
        return block;
    }

    static void *reallocate(void *user, void *old, size_t size)
    {
        auto &self = *static_cast<Allocator *>(user);
        if (self.refuses())
            return nullptr;
        void *block = std::realloc(old, size);
        self.live += block && !old;
        return block;
    }

    static void release(void *user, void *block)
    {
        if (block) {
            --static_cast<Allocator *>(user)->live;
            std::free(block);
        }
    }
};

std::atomic<size_t> current_refusal = SIZE_MAX;

void report_hang(int)
{
    char text[128];
    const int length = std::snprintf(text, sizeof text, "refusing request %zu hangs\n", current_refusal.load());
    static_cast<void>(write(1, text, static_cast<size_t>(length)));
    _exit(1);
}

struct Outcome {
    std::string looks; // The digests of the pixels and of the text.
    int code = KX_ERROR_NONE;
    std::string message;
};

struct Job {
    const char *path;
    const char *password;
    float dpi;
};

std::string digest(const unsigned char *data, size_t size)
{
    kx_md5 md5;
    unsigned char sum[16];
    kx_md5_init(&md5);
    kx_md5_update(&md5, data, size);
    kx_md5_final(&md5, sum);
    return {reinterpret_cast<const char *>(sum), sizeof sum};
}

std::string looks_of(kx_context *ctx, const Job &job)
{
    const kx::Ref doc{ctx, kx_open_document(ctx, job.path)};
    if (kx_needs_password(ctx, doc.get()) && !kx_authenticate_password(ctx, doc.get(), job.password))
        kx_throw(ctx, KX_ERROR_GENERIC, "wrong password");
    const kx::Ref page{ctx, kx_load_page(ctx, doc.get(), 0)};
    const kx::Ref pixmap{
        ctx, kx_new_pixmap_from_page(ctx, page.get(), kx_scale(job.dpi / 72, job.dpi / 72), kx_device_rgb(ctx), 0)};
    std::string looks = digest(kx_pixmap_samples(ctx, pixmap.get()),
                               size_t(kx_pixmap_stride(ctx, pixmap.get())) * kx_pixmap_height(ctx, pixmap.get()));
    const kx::Ref text{ctx, kx_new_buffer_from_page(ctx, page.get(), nullptr)};
    unsigned char *data = nullptr;
    const size_t size = kx_buffer_storage(ctx, text.get(), &data);
    return looks + digest(data, size);
}

Outcome run(const Job &job, Allocator &allocator)
{
    kx_context *ctx = kx_new_context(&allocator.record, nullptr, KX_STORE_DEFAULT);
    if (!ctx)
        return {.code = KX_ERROR_MEMORY, .message = "cannot create context"};
    Outcome outcome;
    const auto error = kx::attempt(ctx, [&] {
        kx_register_document_handler(ctx, &pdf_document_handler);
        outcome.looks = looks_of(ctx, job);
    });
    if (error) {
        outcome.code = error.code();
        outcome.message = error.message();
    }
    kx_drop_context(ctx);
    return outcome;
}

bool parse_number(std::string_view text, auto &number)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc{} && end == text.data() + text.size() && number > 0;
}

/// Sweeps one file, and answers whether every run was sound.
bool sweep(const Job &job, size_t runs, size_t only, unsigned seconds)
{
    Allocator full;
    const Outcome wanted = run(job, full);
    if (wanted.code != KX_ERROR_NONE) {
        std::printf("%s: fails with nothing refused: %s\n", job.path, wanted.message.c_str());
        return false;
    }
    const size_t total = full.requests;
    const size_t count = only != SIZE_MAX ? 1 : runs == 0 ? total : std::min(runs, total);
    const size_t step = total / count;
    const size_t first = only != SIZE_MAX ? only : runs == 0 ? 0 : std::random_device{}() % step;

    size_t faults = 0, memory_errors = 0;
    for (size_t i = 0; i < count; ++i) {
        Allocator allocator;
        allocator.refused = first + i * step;
        current_refusal = allocator.refused;
        alarm(seconds);
        const Outcome outcome = run(job, allocator);
        alarm(0);
        const char *fault = nullptr;
        if (allocator.live != 0)
            fault = "leaks";
        else if (outcome.code == KX_ERROR_MEMORY)
            ++memory_errors;
        else if (outcome.code != KX_ERROR_NONE)
            fault = "throws another error";
        else if (outcome.looks != wanted.looks)
            fault = "gives other pixels or text";
        if (fault) {
            ++faults;
            std::printf("%s: refusing request %zu of %zu %s: %s\n", job.path, allocator.refused, total, fault,
                        outcome.message.c_str());
        }
    }
    std::printf("%s: %zu requests, %zu refused in turn: %zu memory errors, %zu whole pages, %zu faulty\n", job.path,
                total, count, memory_errors, count - memory_errors - faults, faults);
    std::fflush(stdout);
    return faults == 0;
}

} // namespace

int main(int argc, char **argv)
{
    Job job{nullptr, "", 72};
    std::unique_ptr<char, decltype(&std::free)> password{nullptr, &std::free}; // Out of the command line.
    size_t runs = 0, only = SIZE_MAX;
    unsigned seconds = 60;
    int option;
    for (int i = 1; i < argc && argv[i][0] == '-'; ++i) {
        if (asks_for_help(argv[i]))
            return show_help(usage);
    }
    // getopt names an unknown option or a missing value itself, before the usage.
    while ((option = getopt(argc, argv, "p:r:n:o:s:")) != -1) {
        if (option == 'p') {
            password.reset(take_secret(optarg));
            job.password = password ? password.get() : optarg;
            continue;
        }
        const bool good = option == 'r'   ? parse_number(optarg, job.dpi)
                          : option == 'n' ? parse_number(optarg, runs)
                          : option == 'o' ? parse_number(optarg, only)
                          : option == 's' ? parse_number(optarg, seconds)
                                          : false;
        if (!good && option != '?' && option != ':')
            return usage_error("kx-memory-sweep", usage, "not a number above 0:", optarg);
        if (!good)
            return usage_error("kx-memory-sweep", usage, "unknown option, or one without its value", nullptr);
    }
    if (optind >= argc)
        return usage_error("kx-memory-sweep", usage, "FILE is needed", nullptr);
    std::signal(SIGALRM, report_hang);
    std::fflush(stderr);
    if (only == SIZE_MAX && std::freopen("/dev/null", "w", stderr) == nullptr)
        return 2;
    bool sound = true;
    for (int i = optind; i < argc; ++i) {
        job.path = argv[i];
        sound &= sweep(job, runs, only, seconds);
    }
    return sound ? 0 : 1;
}
