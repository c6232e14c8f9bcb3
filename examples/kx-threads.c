/*
 * kx-threads: renders the pages of a PDF file to PNG files on several threads.
 *
 * A document belongs to one thread at a time, but a display list can be played anywhere. So the workers take turns to
 * record the next page, which is quick, and then draw and compress their pages side by side, each with its own clone of
 * the context. The fonts and images of the document are loaded once for all of them, and each keeps its pixmap from
 * page to page while the pages are of one size, which spares the system making its memory anew.
 */
#include "arguments.h"
#include <kelvo/kelvo.h>
#include <kelvo/pdf.h>

#include <pthread.h>
#include <stdlib.h>

enum { MOST_THREADS = 64 };

static const char usage[] = "usage: kx-threads INPUT.pdf OUTPUT-%d.png THREADS\n"
                            "\n"
                            "  renders every page at 144 dpi to a PNG file numbered at %d, on 1 to 64 threads\n";

static pthread_mutex_t library_mutexes[KX_LOCK_COUNT];

/* What the workers share. The mutex guards everything below it. */
typedef struct job {
    const char *output;
    pthread_mutex_t mutex;
    kx_document *document;
    int page_count;
    int pages_taken;
} job;

typedef struct worker {
    pthread_t thread;
    kx_context *ctx;
    job *shared;
    kx_display_list *list;
    kx_pixmap *pixmap;
    int page_number;
    int failed;
} worker;

static void lock(void *mutexes, int number)
{
    pthread_mutex_lock((pthread_mutex_t *)mutexes + number);
}

static void unlock(void *mutexes, int number)
{
    pthread_mutex_unlock((pthread_mutex_t *)mutexes + number);
}

/* Leaves the list NULL when no page is left. */
static void record_next_page(kx_context *ctx, worker *self)
{
    job *shared = self->shared;
    pthread_mutex_lock(&shared->mutex);
    kx_try(ctx) {
        if (shared->pages_taken < shared->page_count) {
            self->page_number = ++shared->pages_taken;
            self->list = kx_new_display_list_from_page_number(ctx, shared->document, self->page_number - 1);
        }
    }
    kx_always(ctx)
        pthread_mutex_unlock(&shared->mutex);
    kx_catch(ctx)
        kx_rethrow(ctx);
}

/* Draws the page on white into the worker's pixmap, made anew only when the page's size differs from the last. */
static void draw_page(kx_context *ctx, worker *self)
{
    const kx_matrix ctm = kx_scale(2, 2);
    const kx_irect box = kx_round_rect(kx_transform_rect(kx_bound_display_list(ctx, self->list), ctm));
    kx_device *volatile device = NULL;
    if (!self->pixmap || self->pixmap->w != box.x1 - box.x0 || self->pixmap->h != box.y1 - box.y0) {
        kx_drop_pixmap(ctx, self->pixmap);
        self->pixmap = NULL;
        self->pixmap = kx_new_pixmap_with_bbox(ctx, kx_device_rgb(ctx), box, NULL, 0);
    }
    self->pixmap->x = box.x0;
    self->pixmap->y = box.y0;
    kx_clear_pixmap_with_value(ctx, self->pixmap, 255);
    kx_try(ctx) {
        device = kx_new_draw_device(ctx, ctm, self->pixmap);
        kx_run_display_list(ctx, self->list, device, kx_identity, kx_infinite_rect, NULL);
        kx_close_device(ctx, device);
    }
    kx_always(ctx)
        kx_drop_device(ctx, device);
    kx_catch(ctx)
        kx_rethrow(ctx);
}

static void save_page(kx_context *ctx, worker *self)
{
    char path[FILENAME_MAX];
    kx_format_output_path(ctx, path, sizeof path, self->shared->output, self->page_number);
    draw_page(ctx, self);
    kx_save_pixmap_as_png(ctx, self->pixmap, path);
}

/* Answers whether there was a page. One that fails does not stop the others. */
static int render_next_page(kx_context *ctx, worker *self)
{
    self->page_number = 0;
    kx_try(ctx) {
        record_next_page(ctx, self);
        if (self->list)
            save_page(ctx, self);
    }
    kx_always(ctx) {
        kx_drop_display_list(ctx, self->list);
        self->list = NULL;
    }
    kx_catch(ctx)
        self->failed = 1;
    return self->page_number != 0;
}

static void *work(void *argument)
{
    worker *self = argument;
    while (render_next_page(self->ctx, self))
        continue;
    kx_drop_pixmap(self->ctx, self->pixmap);
    self->pixmap = NULL;
    return NULL;
}

/* Answers whether all went well. */
static int run_workers(kx_context *ctx, job *shared, int count)
{
    static worker workers[MOST_THREADS];
    int started = 0, ok;
    for (; started < count; ++started) {
        worker *next = &workers[started];
        next->shared = shared;
        next->ctx = kx_clone_context(ctx);
        if (!next->ctx || pthread_create(&next->thread, NULL, work, next) != 0) {
            kx_drop_context(next->ctx);
            break;
        }
    }
    ok = started > 0;
    for (int i = 0; i < started; ++i) {
        pthread_join(workers[i].thread, NULL);
        kx_drop_context(workers[i].ctx);
        ok = ok && !workers[i].failed;
    }
    return ok;
}

static int open_document(kx_context *ctx, job *shared, const char *path)
{
    kx_try(ctx) {
        shared->document = (kx_document *)pdf_open_document(ctx, path);
        if (kx_needs_password(ctx, shared->document))
            kx_throw(ctx, KX_ERROR_GENERIC, "'%s' needs a password", path);
        shared->page_count = kx_count_pages(ctx, shared->document);
    }
    kx_catch(ctx)
        return 0;
    return 1;
}

int main(int argc, char **argv)
{
    const kx_locks_context locks = {library_mutexes, lock, unlock};
    job shared = {NULL, PTHREAD_MUTEX_INITIALIZER, NULL, 0, 0};
    kx_context *ctx;
    char *end;
    long thread_count;
    int ok;

    argv = utf8_arguments(argc, argv);
    if (argc > 1 && asks_for_help(argv[1]))
        return show_help(usage);
    if (argc != 4)
        return usage_error(
            "kx-threads", usage,
            argc < 4 ? "INPUT, OUTPUT and THREADS are needed" : "one argument too many:", argc < 4 ? NULL : argv[4]);
    thread_count = strtol(argv[3], &end, 10);
    if (*end || end == argv[3] || thread_count < 1 || thread_count > MOST_THREADS)
        return usage_error("kx-threads", usage, "not a number of threads from 1 to 64:", argv[3]);
    for (int i = 0; i < KX_LOCK_COUNT; ++i)
        pthread_mutex_init(&library_mutexes[i], NULL);
    ctx = kx_new_context(NULL, &locks, KX_STORE_DEFAULT);
    if (!ctx)
        return 1;

    shared.output = argv[2];
    ok = open_document(ctx, &shared, argv[1]) && run_workers(ctx, &shared, (int)thread_count);
    kx_drop_document(ctx, shared.document);
    kx_drop_context(ctx);
    return ok ? 0 : 1;
}
