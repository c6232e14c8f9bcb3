/* The try protocol as a C host without unwind tables sees it. */

#include "check.h"

#include <string.h>

static int next_throws(kx_context *ctx, kx_stream *stream, size_t max)
{
    (void)stream, (void)max;
    kx_throw(ctx, KX_ERROR_NOT_YET, "still %s", "loading");
}

static void throw_from_a_stream_through_filters(kx_context *ctx)
{
    kx_stream *source = kx_new_stream(ctx, NULL, next_throws, NULL);
    kx_stream *filter = kx_open_flated(ctx, source, 15);
    volatile int caught = 0;

    kx_try(ctx) {
        /* Reading from the filter makes it read from the source, so the error has to cross the
           flate decoder to get here. */
        kx_drop_buffer(ctx, kx_read_all(ctx, filter, 0));
    }
    /* Both streams are owned here and must go whether or not the read threw, or end_host would
       find live blocks. */
    kx_always(ctx) {
        kx_drop_stream(ctx, filter);
        kx_drop_stream(ctx, source);
    }
    kx_catch(ctx) {
        caught = kx_caught(ctx);
    }
    CHECK(caught == KX_ERROR_NOT_YET);
    CHECK(strcmp(kx_caught_message(ctx), "still loading") == 0);
}

static char trace[16];

static void step(kx_context *ctx, const char *name, const char *throwing)
{
    /* Logged before the throw, so that a block that throws still shows in the trace. */
    strcat(trace, name);
    if (strstr(throwing, name))
        kx_open_file(ctx, "/no/such/file");
}

/* Runs the Body, the Always block and the Catch block, of which those named in `throwing` throw, in an Outer level. */
static const char *blocks_run(kx_context *ctx, const char *throwing)
{
    trace[0] = '\0';
    /* Catches what the inner catch block throws. Its own step is given an empty `throwing`, so "O"
       cannot throw. */
    kx_try(ctx) {
        kx_try(ctx) {
            step(ctx, "B", throwing);
        }
        kx_always(ctx) {
            step(ctx, "A", throwing);
        }
        kx_catch(ctx) {
            step(ctx, "C", throwing);
        }
    }
    kx_catch(ctx) {
        step(ctx, "O", "");
    }
    return trace;
}

int main(void)
{
    kx_context *ctx = start_host();
    throw_from_a_stream_through_filters(ctx);
    CHECK(strcmp(blocks_run(ctx, ""), "BA") == 0);
    CHECK(strcmp(blocks_run(ctx, "B"), "BAC") == 0);
    /* An error from the always block still lands in the catch block of the same level, so "O" does
       not run. Only a throw from "C" reaches the outer level. */
    CHECK(strcmp(blocks_run(ctx, "A"), "BAC") == 0);
    CHECK(strcmp(blocks_run(ctx, "BAC"), "BACO") == 0);
    return end_host(ctx);
}
