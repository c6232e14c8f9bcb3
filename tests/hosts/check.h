/* What the test hosts written in C share: a check that counts failures, and an allocator that counts blocks. */
#ifndef KELVO_TESTS_CHECK_H
#define KELVO_TESTS_CHECK_H

#include "kelvo/kelvo.h"

#include <stdio.h>
#include <stdlib.h>

static int failures;
static long live_blocks;

#define CHECK(condition)                                                                                               \
    ((condition) ? 0 : (printf("%s:%d: not true: %s\n", __FILE__, __LINE__, #condition), ++failures))

static void *counting_realloc(void *user, void *old, size_t size)
{
    (void)user;
    live_blocks += old == NULL;
    return realloc(old, size);
}

static void *counting_malloc(void *user, size_t size)
{
    return counting_realloc(user, NULL, size);
}

static void counting_free(void *user, void *block)
{
    (void)user;
    --live_blocks;
    free(block);
}

static kx_context *start_host(void)
{
    static const kx_alloc_context counting = {NULL, counting_malloc, counting_realloc, counting_free};
    return kx_new_context(&counting, NULL, KX_STORE_DEFAULT);
}

/* Returns the exit status. */
static int end_host(kx_context *ctx)
{
    kx_drop_context(ctx);
    CHECK(live_blocks == 0);
    return failures != 0;
}

#endif
