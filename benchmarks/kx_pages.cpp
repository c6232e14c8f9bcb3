// kx-pages: times drawing or extracting every page of a PDF file, as a host would, and writes nothing.
//
//     kx-pages draw|text FILE [THREADS [documents|lists]]
//
// "draw" renders each page at 150 dpi into an RGB pixmap and "text" extracts its text. The one line printed is the
// number of pages done and the wall time in milliseconds of a fresh context, from making it to dropping it, opening
// the file included. With THREADS, the threads share out the pages as docs/guide.md tells hosts to, each with a clone
// of the context and a pixmap that it keeps from page to page while their sizes agree, in one of two ways:
// - documents (the default): each thread opens the file itself and draws the next page that no thread has taken
//   straight from its own document;
// - lists: the file is opened once; each thread records the next page into a display list under a mutex, since the
//   document belongs to one thread at a time, and then draws the list (or extracts its text) side by side with the
//   others. So fonts and images are loaded once for all threads, but the recording is done by one thread at a time.

#include "../examples/arguments.h"
#include "document/job_sources.h"
#include "document/refs.h"
#include "kelvo/kelvo.h"
#include "kelvo/pdf.h"
#include "render/device/device.h"
#include "runtime/error.h"

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr float resolution = 150;
constexpr int most_threads = 256;

enum class Work { draw, text };
enum class Sharing { documents, lists };

std::array<std::mutex, KX_LOCK_COUNT> library_mutexes;

void lock(void *, int number)
{
    library_mutexes[static_cast<size_t>(number)].lock();
}
void unlock(void *, int number)
{
    library_mutexes[static_cast<size_t>(number)].unlock();
}

constexpr kx_locks_context locks{nullptr, lock, unlock};

// What the threads share: the document, the next page that nobody has taken, and the count of pages done.
struct Job {
    Work work;
    const char *path;
    Sharing sharing = Sharing::documents;
    int page_count = 0;
    kx_document *doc = nullptr; // Used under `doc_mutex` by the threads.
    std::mutex doc_mutex;
    std::atomic<int> next_page{0};
    std::atomic<int> pages_done{0};
    std::atomic<bool> failed{false};
};

const kx_matrix page_scale = kx_scale(resolution / 72, resolution / 72);

kx_document *open_pdf(kx_context *ctx, const char *path)
{
    // The C interface casts a PDF document to its base, as C hosts do.
    kx::Ref doc{ctx, reinterpret_cast<kx_document *>(pdf_open_document(ctx, path))};
    if (kx_needs_password(ctx, doc.get()))
        kx_throw(ctx, KX_ERROR_GENERIC, "'%s' needs a password", path);
    return doc.release();
}

void do_page(kx_context *ctx, kx_document *doc, int number, Work work)
{
    if (work == Work::draw) {
        const kx::Ref pixmap{ctx, kx_new_pixmap_from_page_number(ctx, doc, number, page_scale, kx_device_rgb(ctx), 0)};
    } else {
        const kx::Ref text{ctx, kx_new_buffer_from_page_number(ctx, doc, number, nullptr)};
    }
}

// Counts page `number` as done, or reports how it failed; a page that fails does not stop the others.
void count_page(Job &job, int number, const kx::Error &error)
{
    if (error) {
        std::fprintf(stderr, "kx-pages: page %d: %s\n", number + 1, error.message());
        job.failed = true;
    } else {
        ++job.pages_done;
    }
}

// Takes pages until none is left.
void take_pages(kx_context *ctx, kx_document *doc, Job &job)
{
    for (int number = job.next_page++; number < job.page_count; number = job.next_page++)
        count_page(job, number, kx::attempt(ctx, [&] { do_page(ctx, doc, number, job.work); }));
}

// The next page that no thread has taken, recorded; null when none is left.
kx::Ref<kx_display_list> record_next_page(kx_context *ctx, Job &job, int &number)
{
    const std::lock_guard hold{job.doc_mutex};
    number = job.next_page++;
    if (number >= job.page_count)
        return {ctx, nullptr};
    return {ctx, kx_new_display_list_from_page_number(ctx, job.doc, number)};
}

// Draws `source` (a page or a list) on white into `pixmap`, which is made anew only when the size differs from the
// last one's.
void draw_kept(kx_context *ctx, auto *source, kx::Ref<kx_pixmap> &pixmap)
{
    const kx_irect box = kx_round_rect(kx_transform_rect(kx::bounds_of(ctx, source), page_scale));
    if (!pixmap || pixmap->w != box.x1 - box.x0 || pixmap->h != box.y1 - box.y0)
        pixmap = {ctx, kx_new_pixmap_with_bbox(ctx, kx_device_rgb(ctx), box, nullptr, 0)};
    pixmap->x = box.x0;
    pixmap->y = box.y0;
    kx::run_and_close(ctx, source, kx_new_draw_device_on_white(ctx, page_scale, pixmap.get()));
}

// Takes pages of the thread's own document until none is left. A page that fails is reported and does not stop the
// others.
void run_thread_on_own_document(kx_context *ctx, Job &job)
{
    kx::Ref<kx_pixmap> pixmap{ctx, nullptr};
    kx::Ref<kx_document> doc{ctx, nullptr};
    if (const auto error = kx::attempt(ctx, [&] { doc = {ctx, open_pdf(ctx, job.path)}; })) {
        std::fprintf(stderr, "kx-pages: %s\n", error.message());
        job.failed = true;
        return;
    }
    for (int number = job.next_page++; number < job.page_count; number = job.next_page++) {
        count_page(job, number, kx::attempt(ctx, [&] {
                       const auto page = kx::load_page(ctx, doc.get(), number);
                       if (job.work == Work::draw)
                           draw_kept(ctx, page.get(), pixmap);
                       else
                           kx::Ref{ctx, kx_new_buffer_from_page(ctx, page.get(), nullptr)};
                   }));
    }
}

// Takes pages of the shared document until none is left. A page that fails is reported and does not stop the others.
void run_thread_on_lists(kx_context *ctx, Job &job)
{
    kx::Ref<kx_pixmap> pixmap{ctx, nullptr};
    for (bool more = true; more;) {
        int number = 0;
        const auto error = kx::attempt(ctx, [&] {
            const auto list = record_next_page(ctx, job, number);
            if (!(more = list.get() != nullptr))
                return;
            if (job.work == Work::draw)
                draw_kept(ctx, list.get(), pixmap);
            else
                kx::Ref{ctx, kx_new_buffer_from_display_list(ctx, list.get(), nullptr)};
        });
        if (error || more)
            count_page(job, number, error);
    }
}

void run_threads(kx_context *ctx, Job &job, int thread_count)
{
    std::vector<kx_context *> clones;
    std::vector<std::thread> threads;
    for (int i = 0; i < thread_count; ++i) {
        kx_context *clone = kx_clone_context(ctx);
        if (!clone) {
            job.failed = true;
            break;
        }
        clones.push_back(clone);
    }
    // Each thread drops its clone once it has no page left, as a server's worker would.
    for (kx_context *clone : clones) {
        threads.emplace_back([clone, &job] {
            if (job.sharing == Sharing::documents)
                run_thread_on_own_document(clone, job);
            else
                run_thread_on_lists(clone, job);
            kx_drop_context(clone);
        });
    }
    for (auto &thread : threads)
        thread.join();
}

// The whole run on a fresh context; answers whether every page went well.
bool run(Job &job, int thread_count)
{
    kx_context *ctx = kx_new_context(nullptr, thread_count > 0 ? &locks : nullptr, KX_STORE_DEFAULT);
    if (!ctx)
        return false;
    if (const auto error = kx::attempt(ctx, [&] {
            job.doc = open_pdf(ctx, job.path);
            job.page_count = kx_count_pages(ctx, job.doc);
            if (thread_count == 0)
                take_pages(ctx, job.doc, job);
        })) {
        std::fprintf(stderr, "kx-pages: %s\n", error.message());
        job.failed = true;
    } else if (thread_count > 0) {
        run_threads(ctx, job, thread_count);
    }
    kx_drop_document(ctx, job.doc);
    kx_drop_context(ctx);
    return !job.failed;
}

bool parse_count(std::string_view text, int &count)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    return error == std::errc{} && end == text.data() + text.size() && count >= 1 && count <= most_threads;
}

} // namespace

int main(int argc, char **argv)
{
    constexpr const char *usage = "usage: kx-pages draw|text FILE [THREADS [documents|lists]]\n";
    if (argc > 1 && asks_for_help(argv[1]))
        return show_help(usage);
    const std::string_view verb = argc > 1 ? argv[1] : "";
    const std::string_view sharing = argc > 4 ? argv[4] : "documents";
    int thread_count = 0;
    if (argc < 3 || argc > 5 || (verb != "draw" && verb != "text") ||
        (argc >= 4 && !parse_count(argv[3], thread_count)) || (sharing != "documents" && sharing != "lists")) {
        std::fputs(usage, stderr);
        return 2;
    }

    Job job{verb == "draw" ? Work::draw : Work::text, argv[2],
            sharing == "lists" ? Sharing::lists : Sharing::documents};
    const auto start = std::chrono::steady_clock::now();
    const bool ok = run(job, thread_count);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%d %.1f\n", job.pages_done.load(), elapsed.count());
    return ok ? 0 : 1;
}
