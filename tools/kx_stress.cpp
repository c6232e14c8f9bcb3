// kx-stress: draws the pages of many files on many threads at once, in the ways a host may share the library's
// objects between them, and checks every pixmap against one drawn on a single thread.
//
//     kx-stress [-t THREADS] [-s SECONDS] [-r DPI] [-n PAGES] [-m STORES] [-x SCENARIOS] [-S SEED] [-v] FILE...
//
// First each page is drawn alone, on a context of its own with an unlimited store: straight from the page, and
// through a display list. Those pixmaps' digests, the errors that the runs counted and what they threw are the
// reference. Then each scenario runs with each store size for an equal share of SECONDS (120 unless given), on THREADS
// threads (32 unless given), each with its own clone of a context that has real locks:
//
//     own      each thread opens documents of its own and draws their pages, straight or through a list of its own
//     shared   display lists recorded once and drawn by every thread; the document of a list is dropped at random
//              while others draw it, and lists are recorded again
//     cold     rounds that start on a fresh context: every thread waits at a barrier, then opens the same file and
//              draws the same page, so that they make the same fonts and colour links at once
//     abort    own and shared, while another thread sets the abort flags of runs at random moments
//     refuse   own and shared, while the allocator refuses requests at random in half of the threads
//     churn    own and shared, with each page drawn on a new clone and each document dropped after its page
//     mixed    own and shared at once with aborts and refusals as above, and with clones, documents of the
//              thread's own and shared documents dropped at random moments
//     stampede cold rounds with aborts as above, and refusals in half of the threads from before they clone
//
// STORES is a list of store sizes in bytes, 0 for unlimited (1,65536,0 unless given); SCENARIOS a list of the names
// above (all unless given); PAGES draws only that many pages, picked at random (all unless given). SEED makes the picks
// repeatable. Every pixmap must have the digest of the reference, and every run its errors, unless an abort or a
// refusal reached it: an aborted run may give anything, and a run that saw a refusal may throw KX_ERROR_MEMORY or count
// more errors, but must not give other pixels without saying so. A shared list whose recording an abort or a refusal
// cut short is still played by all, as a host may, but its pixels are not compared, and it may fail only as the whole
// list fails alone. Runs still going when a scenario's time is up are aborted and not counted. After each scenario
// every block that the library allocated must have been freed. Prints a line for each of the first 20 faults of a
// scenario, one a scenario and store size, and a summary line; the exit status is 1 if anything was faulty. The
// library's warnings are not printed, but with -v. A crash prints the stack of the thread that crashed, or lets the
// sanitizer in the build report it, and then dumps core; so does a run still going 300 s after twice its time.

#include "../examples/arguments.h"
#include "document/refs.h"
#include "kelvo/kelvo.h"
#include "kelvo/pdf.h"
#include "kelvo/svg.h"
#include "runtime/error.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

// Present when the program runs under a sanitizer.
extern "C" void __sanitizer_set_report_fd(void *fd) __attribute__((weak));

namespace {

using Clock = std::chrono::steady_clock;

/// The standard error that the program started with, for reports of crashes.
int report_fd = 2;

void report_crash(int signal)
{
    constexpr char heading[] = "kx-stress: crashed; the stack of the thread that crashed:\n";
    static_cast<void>(write(report_fd, heading, sizeof heading - 1));
    std::array<void *, 64> frames;
    backtrace_symbols_fd(frames.data(), backtrace(frames.data(), int(frames.size())), report_fd);
    // The handler was reset, so this ends the program with a core dump.
    raise(signal);
}

/// Ends a run that deadlocked or hangs, with a core dump that shows where every thread is.
void report_hang(int)
{
    constexpr char text[] = "kx-stress: still running long after its time, so taken for a hang\n";
    static_cast<void>(write(1, text, sizeof text - 1));
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

/// Sends the sanitizer's reports, or a backtrace of a crash, to where standard error went at first.
void catch_crashes()
{
    report_fd = dup(2);
    if (__sanitizer_set_report_fd) {
        __sanitizer_set_report_fd(reinterpret_cast<void *>(intptr_t{report_fd}));
        return;
    }
    std::array<void *, 1> frame;
    backtrace(frame.data(), 1); // Loads what backtrace needs now, not in the handler.
    struct sigaction action {};
    action.sa_handler = report_crash;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        sigaction(signal, &action, nullptr);
}

/// Counts live blocks, and refuses requests at random in the threads that ask for it.
struct Allocator {
    kx_alloc_context record{this, allocate, reallocate, release};
    std::atomic<long long> live = 0;

    /// One in `refusal_odds` requests is refused on this thread; none when it is 0.
    static thread_local unsigned refusal_odds;
    static thread_local size_t refusals;
    static thread_local std::minstd_rand random;

    static bool refuses()
    {
        if (refusal_odds == 0 || random() % refusal_odds != 0)
            return false;
        ++refusals;
        return true;
    }

    static void *allocate(void *user, size_t size)
    {
        if (refuses())
            return nullptr;
        void *block = std::malloc(size);
        static_cast<Allocator *>(user)->live += block != nullptr;
        return block;
    }

    static void *reallocate(void *user, void *old, size_t size)
    {
        if (refuses())
            return nullptr;
        void *block = std::realloc(old, size);
        static_cast<Allocator *>(user)->live += block && !old;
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

thread_local unsigned Allocator::refusal_odds = 0;
thread_local size_t Allocator::refusals = 0;
thread_local std::minstd_rand Allocator::random{std::random_device{}()};

/// Real locks.
struct Locks {
    kx_locks_context record{this, lock, unlock};
    std::array<std::mutex, KX_LOCK_COUNT> mutexes;

    static void lock(void *user, int number) { static_cast<Locks *>(user)->mutexes[size_t(number)].lock(); }
    static void unlock(void *user, int number) { static_cast<Locks *>(user)->mutexes[size_t(number)].unlock(); }
};

/// What drawing a page gave.
struct Outcome {
    int code = KX_ERROR_NONE;
    int errors = 0;
    std::array<unsigned char, 16> digest{};
    std::string message;

    bool operator==(const Outcome &other) const
    {
        return code == other.code && errors == other.errors && (code != KX_ERROR_NONE || digest == other.digest);
    }
};

struct Page {
    size_t file;
    int number;
    Outcome straight; ///< Run on a draw device.
    Outcome listed;   ///< Recorded into a display list, which is then played on a draw device.

    /// What a page counts depends on what its document and the store hold already: the content of a Type 3 glyph,
    /// for one, is run, and its errors counted, once for its font. The straight reference runs first on its document
    /// and the listed one after it, so a run may count from the fewer of their errors to the more.
    int fewest_errors() const { return std::min(straight.errors, listed.errors); }
    int most_errors() const { return std::max(straight.errors, listed.errors); }
    bool counts_as_alone(int errors) const { return errors >= fewest_errors() && errors <= most_errors(); }

    /// Whether a run gave what the reference `wanted` gave, with any count of errors that the page may count.
    bool gives(const Outcome &wanted, const Outcome &got) const
    {
        return got.code == wanted.code && counts_as_alone(got.errors) &&
               (got.code != KX_ERROR_NONE || got.digest == wanted.digest);
    }
};

struct Settings {
    int threads = 32;
    unsigned seconds = 120;
    float dpi = 72;
    size_t pages = 0;
    std::vector<size_t> stores{1, 65536, 0};
    std::vector<std::string> scenarios{"own", "shared", "cold", "abort", "refuse", "churn", "mixed", "stampede"};
    unsigned seed = std::random_device{}();
    bool verbose = false;
};

kx_context *new_context(const kx_alloc_context *alloc, const kx_locks_context *locks, size_t store)
{
    kx_context *ctx = kx_new_context(alloc, locks, store);
    if (!ctx)
        return nullptr;
    if (kx::attempt(ctx, [&] {
            kx_register_document_handler(ctx, &pdf_document_handler);
            kx_register_document_handler(ctx, &svg_document_handler);
        })) {
        kx_drop_context(ctx);
        return nullptr;
    }
    return ctx;
}

kx::Ref<kx_document> open(kx_context *ctx, const char *path)
{
    kx::Ref doc{ctx, kx_open_document(ctx, path)};
    if (kx_needs_password(ctx, doc.get()))
        kx_throw(ctx, KX_ERROR_GENERIC, "needs a password");
    return doc;
}

std::array<unsigned char, 16> digest_of(kx_context *ctx, const kx_pixmap *pixmap)
{
    std::array<unsigned char, 16> digest;
    kx_md5_pixmap(ctx, pixmap, digest.data());
    return digest;
}

/// Draws on white what `run` sends to a draw device, for a page or list of bounds `bounds`.
template <class Run>
std::array<unsigned char, 16> draw(kx_context *ctx, kx_rect bounds, float dpi, Run run)
{
    const kx_matrix ctm = kx_scale(dpi / 72, dpi / 72);
    const kx::Ref pixmap{ctx, kx_new_pixmap_with_bbox(ctx, kx_device_rgb(ctx),
                                                      kx_round_rect(kx_transform_rect(bounds, ctm)), nullptr, 0)};
    kx_clear_pixmap_with_value(ctx, pixmap.get(), 255);
    const kx::Ref device{ctx, kx_new_draw_device(ctx, ctm, pixmap.get())};
    run(device.get());
    kx_close_device(ctx, device.get());
    return digest_of(ctx, pixmap.get());
}

kx::Ref<kx_display_list> record(kx_context *ctx, kx_page *page, kx_progress *progress)
{
    kx::Ref list{ctx, kx_new_display_list(ctx, kx_bound_page(ctx, page))};
    const kx::Ref device{ctx, kx_new_list_device(ctx, list.get())};
    kx_run_page(ctx, page, device.get(), kx_identity, progress);
    kx_close_device(ctx, device.get());
    return list;
}

/// Runs `body`, and gives what it threw and the errors counted in `progress`.
template <class Body>
Outcome outcome_of(kx_context *ctx, kx_progress &progress, Body body)
{
    Outcome outcome;
    if (const auto error = kx::attempt(ctx, [&] { outcome.digest = body(); })) {
        outcome.code = error.code();
        outcome.message = error.message();
    }
    outcome.errors = progress.errors;
    return outcome;
}

Outcome draw_straight(kx_context *ctx, kx_document *doc, int number, float dpi, kx_progress &progress)
{
    return outcome_of(ctx, progress, [&] {
        const kx::Ref page{ctx, kx_load_page(ctx, doc, number)};
        return draw(ctx, kx_bound_page(ctx, page.get()), dpi,
                    [&](kx_device *device) { kx_run_page(ctx, page.get(), device, kx_identity, &progress); });
    });
}

std::array<unsigned char, 16> play(kx_context *ctx, kx_display_list *list, float dpi, kx_progress &progress)
{
    return draw(ctx, kx_bound_display_list(ctx, list), dpi, [&](kx_device *device) {
        kx_run_display_list(ctx, list, device, kx_identity, kx_infinite_rect, &progress);
    });
}

Outcome draw_listed(kx_context *ctx, kx_document *doc, int number, float dpi, kx_progress &progress)
{
    return outcome_of(ctx, progress, [&] {
        const kx::Ref page{ctx, kx_load_page(ctx, doc, number)};
        const auto list = record(ctx, page.get(), &progress);
        return play(ctx, list.get(), dpi, progress);
    });
}

/// Marks a page whose file could not be opened a second time.
constexpr int not_drawn = -1;

/// Calls work(ctx, i) for each i below `count` on up to eight threads, each with a context of its own.
template <class Work>
void share_out(size_t count, int threads, Work work)
{
    std::atomic<size_t> next = 0;
    const auto share = [&] {
        Allocator allocator;
        for (size_t i; (i = next++) < count;) {
            if (kx_context *ctx = new_context(&allocator.record, nullptr, KX_STORE_UNLIMITED)) {
                static_cast<void>(kx::attempt(ctx, [&] { work(ctx, i); }));
                kx_drop_context(ctx);
            }
        }
    };
    std::vector<std::jthread> workers;
    for (int i = 0; i < std::min(threads, 8); ++i)
        workers.emplace_back(share);
}

/// Draws the pages alone, those of a file in turn on a context of their own. With `settings.pages`, only that many,
/// picked at random.
std::vector<Page> reference(const std::vector<const char *> &files, const Settings &settings)
{
    std::vector<int> counts(files.size());
    share_out(files.size(), settings.threads,
              [&](kx_context *ctx, size_t file) { counts[file] = kx_count_pages(ctx, open(ctx, files[file]).get()); });
    std::vector<Page> pages;
    for (size_t file = 0; file < files.size(); ++file) {
        for (int number = 0; number < counts[file]; ++number)
            pages.push_back({file, number, {.code = not_drawn}, {}});
    }
    if (settings.pages > 0 && settings.pages < pages.size()) {
        std::minstd_rand random{settings.seed};
        std::shuffle(pages.begin(), pages.end(), random);
        pages.resize(settings.pages);
        std::ranges::sort(pages, {}, [](const Page &page) { return std::pair{page.file, page.number}; });
    }

    std::vector<size_t> firsts; // The first page of each file.
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i == 0 || pages[i].file != pages[i - 1].file)
            firsts.push_back(i);
    }
    firsts.push_back(pages.size());
    share_out(firsts.size() - 1, settings.threads, [&](kx_context *ctx, size_t group) {
        const auto doc = open(ctx, files[pages[firsts[group]].file]);
        for (size_t i = firsts[group]; i < firsts[group + 1]; ++i) {
            kx_progress straight{}, listed{};
            pages[i].straight = draw_straight(ctx, doc.get(), pages[i].number, settings.dpi, straight);
            pages[i].listed = draw_listed(ctx, doc.get(), pages[i].number, settings.dpi, listed);
        }
    });
    std::erase_if(pages, [](const Page &page) { return page.straight.code == not_drawn; });
    return pages;
}

/// What the threads of one scenario found.
struct Tally {
    std::atomic<long> pages = 0, matched = 0, aborted = 0, refused = 0, faulty = 0;
};

std::mutex print_mutex;

/// A scenario's ways of drawing.
struct Knobs {
    bool own = false;
    bool shared = false;
    bool aborts = false;
    bool refusals = false;
    bool churn = false;
    bool drops = false; ///< Clones and documents dropped at random moments, rather than after every page.
    bool cold = false;
};

Knobs knobs_of(std::string_view scenario)
{
    if (scenario == "own")
        return {.own = true};
    if (scenario == "shared")
        return {.shared = true};
    if (scenario == "cold")
        return {.cold = true};
    if (scenario == "abort")
        return {.own = true, .shared = true, .aborts = true};
    if (scenario == "refuse")
        return {.own = true, .shared = true, .refusals = true};
    if (scenario == "churn")
        return {.own = true, .shared = true, .churn = true};
    if (scenario == "mixed")
        return {.own = true, .shared = true, .aborts = true, .refusals = true, .drops = true};
    if (scenario == "stampede")
        return {.aborts = true, .refusals = true, .cold = true};
    return {};
}

/// A document that threads take turns to use, and the display lists recorded from it.
struct SharedFile {
    std::mutex mutex;
    kx_document *doc = nullptr;
};

struct SharedPage {
    std::mutex mutex;
    kx_display_list *list = nullptr;
    int errors = 0;       ///< Counted while the list was recorded.
    bool partial = false; ///< Whether an abort or a refusal cut the recording short.
};

/// One run of a scenario with one store size.
class Run {
public:
    Run(const std::vector<const char *> &files, const std::vector<Page> &pages, const Settings &settings,
        std::string_view scenario, size_t store)
        : files_{files}, pages_{pages}, settings_{settings}, scenario_{scenario}, store_{store}, knobs_{knobs_of(
                                                                                                     scenario)},
          shared_files_(files.size()), shared_pages_(pages.size()), progress_(size_t(settings.threads))
    {
    }

    /// Answers whether all went well.
    bool go(Clock::duration time)
    {
        deadline_ = Clock::now() + time;
        {
            // Runs still going at the end are aborted, and not counted, so that a slow page does not hold up the end.
            const std::jthread stopper{[this](const std::stop_token &stop) {
                while (running() && !stop.stop_requested())
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                stopping_ = true;
                for (kx_progress &progress : progress_)
                    std::atomic_ref<int>{progress.abort}.store(1, std::memory_order_relaxed);
            }};
            if (knobs_.cold)
                run_cold();
            else
                run_together();
        }
        const long long leaked = allocator_.live.load();
        if (leaked != 0)
            fault("%lld blocks leaked", leaked);
        std::printf("%s, store %zu: %ld pages, %ld as drawn alone, %ld aborted, %ld reached by refusals, %ld faulty\n",
                    scenario_.data(), store_, tally_.pages.load(), tally_.matched.load(), tally_.aborted.load(),
                    tally_.refused.load(), tally_.faulty.load());
        std::fflush(stdout);
        return tally_.faulty == 0;
    }

    const Tally &tally() const { return tally_; }

private:
    /// Prints the first faults of a run; the rest are only counted.
    template <class... Arguments>
    void fault(const char *format, Arguments... arguments)
    {
        constexpr long printed = 20;
        if (++tally_.faulty > printed)
            return;
        const std::lock_guard lock{print_mutex};
        std::printf("%s, store %zu: ", scenario_.data(), store_);
        std::printf(format, arguments...);
        std::putchar('\n');
        std::fflush(stdout);
    }

    bool running() const { return Clock::now() < deadline_; }

    void run_together()
    {
        kx_context *base = new_context(&allocator_.record, &locks_.record, store_);
        if (!base) {
            fault("cannot make a context");
            return;
        }
        {
            std::vector<std::jthread> threads;
            for (int i = 0; i < settings_.threads; ++i)
                threads.emplace_back([this, base, i] { work(base, i); });
            if (knobs_.aborts)
                threads.emplace_back([this] { set_aborts([this] { return running(); }); });
        }
        for (auto &file : shared_files_)
            kx_drop_document(base, file.doc);
        for (auto &page : shared_pages_)
            kx_drop_display_list(base, page.list);
        kx_drop_context(base);
    }

    /// Rounds on fresh contexts, with every thread on the same page.
    void run_cold()
    {
        std::minstd_rand random{settings_.seed};
        while (running()) {
            kx_context *base = new_context(&allocator_.record, &locks_.record, store_);
            if (!base) {
                fault("cannot make a context");
                return;
            }
            const Page &page = pages_[random() % pages_.size()];
            std::barrier start{settings_.threads};
            std::atomic<bool> round_over = false;
            {
                std::vector<std::jthread> threads;
                for (int i = 0; i < settings_.threads; ++i) {
                    threads.emplace_back([&, i] {
                        // A refusing thread refuses from the start, while it clones the context.
                        Allocator::refusal_odds = refuses(i) ? 200 + unsigned(i) * 37 % 800 : 0;
                        refusals_at_start_ = Allocator::refusals;
                        kx_context *ctx = kx_clone_context(base);
                        start.arrive_and_wait();
                        if (!ctx) {
                            if (Allocator::refusals == refusals_at_start_)
                                fault("cannot clone a context");
                            return;
                        }
                        draw_own(ctx, i, page, nullptr, false);
                        Allocator::refusal_odds = 0;
                        kx_drop_context(ctx);
                    });
                }
                if (knobs_.aborts)
                    threads.emplace_back([&] { set_aborts([&] { return running() && !round_over; }); });
                for (int i = 0; i < settings_.threads; ++i)
                    threads[size_t(i)].join();
                round_over = true;
            }
            kx_drop_context(base);
            if (const long long leaked = allocator_.live.load(); leaked != 0) {
                fault("%lld blocks leaked after a round on page %d of %s", leaked, page.number + 1, files_[page.file]);
                return;
            }
        }
    }

    /// Sets the abort flag of a random thread's run now and then, for as long as `going` answers true.
    template <class Going>
    void set_aborts(Going going)
    {
        std::minstd_rand random{std::random_device{}()};
        while (going()) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
            auto &progress = progress_[random() % progress_.size()];
            std::atomic_ref<int>{progress.abort}.store(1, std::memory_order_relaxed);
        }
    }

    /// Whether a thread of the run has its allocations refused at random: half of them, in a scenario with refusals.
    bool refuses(int index) const { return knobs_.refusals && index % 2 == 1; }

    void work(kx_context *base, int index)
    {
        std::minstd_rand random{settings_.seed + unsigned(index)};
        std::vector<kx_document *> docs(files_.size());
        kx_context *ctx = nullptr;
        while (running()) {
            // A refusing thread refuses while it clones the context, too.
            Allocator::refusal_odds = refuses(index) ? 500 + random() % 5000 : 0;
            if (!ctx && !(ctx = kx_clone_context(base))) {
                Allocator::refusal_odds = 0;
                continue;
            }
            const Page &page = pages_[random() % pages_.size()];
            if (knobs_.shared && (!knobs_.own || random() % 2 == 0))
                draw_shared(ctx, index, page, random);
            else
                draw_own(ctx, index, page, &docs[page.file], random() % 2 == 0);
            if (knobs_.drops && random() % 32 == 0)
                drop_shared_document(ctx, page.file);
            if (knobs_.churn || random() % (knobs_.drops ? 8 : 64) == 0) {
                for (auto &doc : docs)
                    kx_drop_document(ctx, std::exchange(doc, nullptr));
            }
            // With drops, the thread's documents may outlive the clone that opened them.
            if (knobs_.churn || (knobs_.drops && random() % 16 == 0))
                kx_drop_context(std::exchange(ctx, nullptr));
            Allocator::refusal_odds = 0;
        }
        if (!ctx && std::ranges::any_of(docs, [](kx_document *doc) { return doc != nullptr; }) &&
            !(ctx = kx_clone_context(base)))
            return fault("cannot clone a context to drop the documents with");
        for (auto &doc : docs)
            kx_drop_document(ctx, doc);
        kx_drop_context(ctx);
    }

    /// Starts a run: clears this thread's progress record, and notes the refusals so far.
    kx_progress &start(int index)
    {
        kx_progress &progress = progress_[size_t(index)];
        std::atomic_ref<int>{progress.abort}.store(0, std::memory_order_relaxed);
        progress.errors = 0;
        progress.progress = progress.progress_max = progress.incomplete = progress.incomplete_ok = 0;
        refusals_at_start_ = Allocator::refusals;
        return progress;
    }

    static bool was_aborted(kx_progress &progress)
    {
        return std::atomic_ref<int>{progress.abort}.load(std::memory_order_relaxed) != 0;
    }

    /// Weighs what came of a run against the reference.
    void judge(const Page &page, const Outcome &wanted, const Outcome &got, kx_progress &progress, const char *how)
    {
        if (stopping_ && was_aborted(progress))
            return;
        ++tally_.pages;
        const bool refused = Allocator::refusals != refusals_at_start_;
        if (was_aborted(progress)) {
            ++tally_.aborted;
            if (got.code == KX_ERROR_NONE || got.code == KX_ERROR_ABORT || got.code == wanted.code ||
                (refused && got.code == KX_ERROR_MEMORY))
                return;
        } else if (refused) {
            if (page.gives(wanted, got))
                ++tally_.matched;
            else
                ++tally_.refused;
            if (got.code == KX_ERROR_MEMORY || got.errors > page.most_errors() || page.gives(wanted, got))
                return;
            if (got.code == wanted.code && page.counts_as_alone(got.errors))
                return fault("page %d of %s, %s: a refusal changed the pixels without an error", page.number + 1,
                             files_[page.file], how);
        } else if (page.gives(wanted, got)) {
            ++tally_.matched;
            return;
        }
        if (got.code != wanted.code)
            fault("page %d of %s, %s: gives error %d (%s) where alone it gives %d (%s)", page.number + 1,
                  files_[page.file], how, got.code, got.message.c_str(), wanted.code, wanted.message.c_str());
        else if (!page.counts_as_alone(got.errors))
            fault("page %d of %s, %s: counts %d errors where alone it counts %d to %d", page.number + 1,
                  files_[page.file], how, got.errors, page.fewest_errors(), page.most_errors());
        else
            fault("page %d of %s, %s: gives other pixels than alone", page.number + 1, files_[page.file], how);
    }

    /// Draws a page of a document of this thread's own, which it opens when `doc` is null or missing.
    void draw_own(kx_context *ctx, int index, const Page &page, kx_document **doc, bool listed)
    {
        kx_progress &progress = start(index);
        kx::Ref<kx_document> opened;
        const auto error = kx::attempt(ctx, [&] {
            if (!doc || !*doc)
                opened = open(ctx, files_[page.file]);
        });
        if (error) {
            Outcome got{.code = error.code(), .message = error.message()};
            return judge(page, listed ? page.listed : page.straight, got, progress, "opening it");
        }
        kx_document *use = opened ? opened.get() : *doc;
        const Outcome got = listed ? draw_listed(ctx, use, page.number, settings_.dpi, progress)
                                   : draw_straight(ctx, use, page.number, settings_.dpi, progress);
        judge(page, listed ? page.listed : page.straight, got, progress, listed ? "through a list" : "straight");
        if (doc && opened)
            *doc = opened.release();
    }

    /// Plays the page's shared list, or records it first. Now and then the list is recorded again, and the document
    /// dropped while other threads may be playing lists recorded from it.
    void draw_shared(kx_context *ctx, int index, const Page &page, std::minstd_rand &random)
    {
        const size_t slot = size_t(&page - pages_.data());
        kx::Ref<kx_display_list> list;
        int errors = 0;
        bool partial = false;
        {
            const std::lock_guard lock{shared_pages_[slot].mutex};
            if (shared_pages_[slot].list)
                list = {ctx, kx_keep_display_list(ctx, shared_pages_[slot].list)};
            errors = shared_pages_[slot].errors;
            partial = shared_pages_[slot].partial;
        }
        const bool again = random() % 16 == 0;
        if (!list || again) {
            if (!record_shared(ctx, index, page, random() % 4 == 0, list, errors, partial))
                return;
        }
        kx_progress &progress = start(index);
        progress.errors = errors;
        const Outcome got = outcome_of(ctx, progress, [&] { return play(ctx, list.get(), settings_.dpi, progress); });
        if (!partial || (stopping_ && was_aborted(progress)))
            return judge(page, page.listed, got, progress, "through a shared list");
        // A list cut short may draw anything, but as any list it must play to its end, unless playing the whole list
        // fails in the same way (a page too large for its pixmap).
        ++tally_.pages;
        ++tally_.aborted;
        const bool fails_as_whole = got.code == page.listed.code && got.message == page.listed.message;
        if (got.code != KX_ERROR_NONE && !fails_as_whole && Allocator::refusals == refusals_at_start_ &&
            !was_aborted(progress))
            fault("page %d of %s, through a shared list cut short: gives error %d (%s)", page.number + 1,
                  files_[page.file], got.code, got.message.c_str());
    }

    /// Drops the shared document of a file, while other threads may be playing lists recorded from it.
    void drop_shared_document(kx_context *ctx, size_t file)
    {
        const std::lock_guard lock{shared_files_[file].mutex};
        kx_drop_document(ctx, std::exchange(shared_files_[file].doc, nullptr));
    }

    /// Records a page of the shared document into a list and publishes it. A list that an abort or a refusal cut
    /// short is published as partial, as a host may well play it. Answers whether `list` may be played.
    bool record_shared(kx_context *ctx, int index, const Page &page, bool drop_document, kx::Ref<kx_display_list> &list,
                       int &errors, bool &partial)
    {
        SharedFile &file = shared_files_[page.file];
        kx_progress &progress = start(index);
        kx::Ref<kx_display_list> made;
        Outcome got;
        {
            const std::lock_guard lock{file.mutex};
            got = outcome_of(ctx, progress, [&] {
                if (!file.doc)
                    file.doc = open(ctx, files_[page.file]).release();
                const kx::Ref loaded{ctx, kx_load_page(ctx, file.doc, page.number)};
                made = record(ctx, loaded.get(), &progress);
                return std::array<unsigned char, 16>{};
            });
            if (drop_document)
                kx_drop_document(ctx, std::exchange(file.doc, nullptr));
        }
        const bool whole = got.code == KX_ERROR_NONE && !was_aborted(progress) &&
                           Allocator::refusals == refusals_at_start_ && got.errors <= page.most_errors();
        if (!whole && stopping_ && was_aborted(progress))
            return false;
        if (!whole) {
            ++tally_.pages;
            if (was_aborted(progress))
                ++tally_.aborted;
            else if (Allocator::refusals != refusals_at_start_ && got.code != KX_ERROR_MEMORY &&
                     got.code != KX_ERROR_NONE)
                fault("page %d of %s, recording a shared list: a refusal gives error %d (%s)", page.number + 1,
                      files_[page.file], got.code, got.message.c_str());
            else if (Allocator::refusals != refusals_at_start_)
                ++tally_.refused;
            else if (got.code != page.listed.code)
                fault("page %d of %s, recording a shared list: gives error %d (%s) where alone it gives %d (%s)",
                      page.number + 1, files_[page.file], got.code, got.message.c_str(), page.listed.code,
                      page.listed.message.c_str());
            else if (got.code == KX_ERROR_NONE)
                fault("page %d of %s, recording a shared list: counts %d errors where alone it counts at most %d",
                      page.number + 1, files_[page.file], got.errors, page.most_errors());
            else
                ++tally_.matched;
            partial = true;
            if (!made || (got.code != KX_ERROR_NONE && got.code != KX_ERROR_ABORT))
                return false;
        } else {
            partial = false;
        }
        const size_t slot = size_t(&page - pages_.data());
        {
            const std::lock_guard lock{shared_pages_[slot].mutex};
            kx_drop_display_list(ctx, shared_pages_[slot].list);
            shared_pages_[slot].list = kx_keep_display_list(ctx, made.get());
            shared_pages_[slot].errors = got.errors;
            shared_pages_[slot].partial = partial;
        }
        errors = got.errors;
        list = std::move(made);
        return true;
    }

    const std::vector<const char *> &files_;
    const std::vector<Page> &pages_;
    const Settings &settings_;
    std::string_view scenario_;
    size_t store_;
    Knobs knobs_;
    Clock::time_point deadline_;
    Allocator allocator_;
    Locks locks_;
    std::vector<SharedFile> shared_files_;
    std::vector<SharedPage> shared_pages_;
    std::vector<kx_progress> progress_;
    Tally tally_;
    std::atomic<bool> stopping_ = false;
    static thread_local size_t refusals_at_start_;
};

thread_local size_t Run::refusals_at_start_ = 0;

bool parse_number(std::string_view text, auto &number, bool zero_ok = false)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc{} && end == text.data() + text.size() && (zero_ok || number > 0);
}

std::vector<std::string_view> split(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos)
            return parts;
        start = comma + 1;
    }
}

bool parse_stores(std::string_view text, std::vector<size_t> &stores)
{
    stores.clear();
    for (const auto part : split(text)) {
        size_t store;
        if (!parse_number(part, store, true))
            return false;
        stores.push_back(store);
    }
    return true;
}

bool parse_scenarios(std::string_view text, std::vector<std::string> &scenarios)
{
    scenarios.clear();
    for (const auto part : split(text)) {
        const Knobs knobs = knobs_of(part);
        if (!knobs.own && !knobs.shared && !knobs.cold)
            return false;
        scenarios.emplace_back(part);
    }
    return true;
}

constexpr const char *usage =
    "usage: kx-stress [-t THREADS] [-s SECONDS] [-r DPI] [-n PAGES] [-m STORES] [-x SCENARIOS] [-S SEED] [-v] FILE...\n"
    "\n"
    "  draws the pages of the files on THREADS threads (32) for SECONDS (120) at DPI (72), and checks every pixmap\n"
    "  against the same page drawn alone; each scenario runs with each store size, in bytes (1,65536,0; 0 for\n"
    "  unlimited). The scenarios (all unless -x names some):\n"
    "    own     each thread draws pages of documents of its own, straight or through lists\n"
    "    shared  display lists shared by all threads, recorded again and their documents dropped under them\n"
    "    cold    every thread opens and draws the same page at once, on a fresh context each round\n"
    "    abort   own and shared, with aborts set at random moments from another thread\n"
    "    refuse  own and shared, with allocations refused at random in half of the threads\n"
    "    churn   own and shared, with a new clone for each page and documents dropped after it\n"
    "    mixed   own and shared, with aborts, refusals in half of the threads, and clones and documents dropped at\n"
    "            random moments\n"
    "    stampede  cold, with aborts and with refusals in half of the threads from before they clone the context\n";

} // namespace

int main(int argc, char **argv)
{
    Settings settings;
    int option;
    for (int i = 1; i < argc && argv[i][0] == '-'; ++i) {
        if (asks_for_help(argv[i]))
            return show_help(usage);
    }
    while ((option = getopt(argc, argv, "t:s:r:n:m:x:S:v")) != -1) {
        const bool good = option == 't'   ? parse_number(optarg, settings.threads)
                          : option == 's' ? parse_number(optarg, settings.seconds)
                          : option == 'r' ? parse_number(optarg, settings.dpi)
                          : option == 'n' ? parse_number(optarg, settings.pages)
                          : option == 'm' ? parse_stores(optarg, settings.stores)
                          : option == 'x' ? parse_scenarios(optarg, settings.scenarios)
                          : option == 'S' ? parse_number(optarg, settings.seed, true)
                          : option == 'v' ? (settings.verbose = true)
                                          : false;
        if (!good || settings.stores.empty() || settings.threads > 256) {
            optind = argc + 1;
            break;
        }
    }
    if (optind >= argc) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::fflush(stderr);
    catch_crashes();
    if (!settings.verbose && std::freopen("/dev/null", "w", stderr) == nullptr)
        return 2;

    const std::vector<const char *> files(argv + optind, argv + argc);
    const auto begun = Clock::now();
    const std::vector<Page> pages = reference(files, settings);
    if (pages.empty()) {
        std::printf("kx-stress: no page can be drawn\n");
        return 1;
    }
    std::printf("kx-stress: %zu pages of %zu files drawn alone in %.0f s; seed %u\n", pages.size(), files.size(),
                std::chrono::duration<double>(Clock::now() - begun).count(), settings.seed);
    std::fflush(stdout);

    // A page may run on past the end of its scenario's share, but not for minutes.
    std::signal(SIGALRM, report_hang);
    alarm(2 * settings.seconds + 300);
    const auto share = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(settings.seconds)) /
                       (settings.scenarios.size() * settings.stores.size());
    long total = 0, matched = 0, aborted = 0, refused = 0, faulty = 0;
    for (const auto &scenario : settings.scenarios) {
        for (const size_t store : settings.stores) {
            Run run{files, pages, settings, scenario, store};
            run.go(share);
            total += run.tally().pages;
            matched += run.tally().matched;
            aborted += run.tally().aborted;
            refused += run.tally().refused;
            faulty += run.tally().faulty;
        }
    }
    std::printf("kx-stress: %ld pages on %d threads in %.0f s: %ld as drawn alone, %ld aborted, %ld reached by "
                "refusals, %ld faulty\n",
                total, settings.threads, std::chrono::duration<double>(Clock::now() - begun).count(), matched, aborted,
                refused, faulty);
    return faulty == 0 ? 0 : 1;
}
