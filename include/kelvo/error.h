/*
 * Errors and warnings.
 *
 * A function that fails throws: control jumps to the innermost kx_try of its context.
 *
 *     kx_buffer *volatile buffer = NULL;
 *     kx_try(ctx) {
 *         buffer = kx_read_file(ctx, path);
 *         use(ctx, buffer);
 *     }
 *     kx_always(ctx) {
 *         kx_drop_buffer(ctx, buffer);
 *     }
 *     kx_catch(ctx) {
 *         puts(kx_caught_message(ctx));
 *     }
 *
 * kx_always is optional and runs on both paths. Leave the first two blocks only by their end, by `break` or by a throw,
 * never by `return` or `goto`. A local variable that the body changes and a later block reads must be volatile.
 * An error that nothing catches ends the process with status 1.
 *
 * Any function that allocates can throw KX_ERROR_MEMORY; the comments name only other reasons. Functions that keep or
 * drop never throw, and they accept NULL. Callbacks may throw unless their description says otherwise.
 */
#ifndef KELVO_ERROR_H
#define KELVO_ERROR_H

#include "kelvo/system.h"

#include <setjmp.h>

#ifdef _MSC_VER
#include <intrin.h>
#endif

KX_BEGIN_C

typedef enum kx_error_code {
    KX_ERROR_NONE = 0,    /* Nothing has been thrown yet. */
    KX_ERROR_MEMORY = 1,  /* An allocation failed. */
    KX_ERROR_GENERIC = 2, /* Any failure without a code of its own. */
    KX_ERROR_SYNTAX = 3,  /* Malformed input. */
    KX_ERROR_NOT_YET = 4, /* The data has not arrived yet; try again when more has. */
    KX_ERROR_ABORT = 5    /* The host asked to stop. Never printed. */
} kx_error_code;

/* clang-format off */
#define kx_try(ctx) if (kx_push_try(ctx)) if (!KX_SETJMP(*kx_resume_point(ctx, KX_FRAME_ADDRESS()))) do
#define kx_always(ctx) while (0); if (kx_enter_always(ctx)) do
#define kx_catch(ctx) while (0); if (kx_pop_try(ctx))
/* clang-format on */

/* Records an error, prints it to standard error and jumps to the innermost kx_try. The format is that of format.h. */
KX_API KX_NORETURN void kx_throw(kx_context *ctx, int code, const char *format, ...);
KX_API KX_NORETURN void kx_vthrow(kx_context *ctx, int code, const char *format, va_list arguments);

/* Passes the last error on, unchanged. */
KX_API KX_NORETURN void kx_rethrow(kx_context *ctx);

/* Passes the last error on if it has this code; otherwise returns. */
KX_API void kx_rethrow_if(kx_context *ctx, int code);

/* The kx_error_code of the last error. */
KX_API int kx_caught(kx_context *ctx);

/* The message of the last error, at most 255 characters. Valid until the next throw. */
KX_API const char *kx_caught_message(kx_context *ctx);

/* Prints a warning to standard error. Repeats of the last warning are only counted. */
KX_API void kx_warn(kx_context *ctx, const char *format, ...);
KX_API void kx_vwarn(kx_context *ctx, const char *format, va_list arguments);

/* Prints how often the last warning was repeated, if it was, and forgets it. */
KX_API void kx_flush_warnings(kx_context *ctx);

/* The rest serves the three macros. */

#if defined(_WIN32)
#define KX_SETJMP setjmp
#elif defined(__GLIBC__)
#define KX_SETJMP setjmp /* It saves no signal mask there. */
#else
#define KX_SETJMP _setjmp
#endif

#ifdef _MSC_VER
#define KX_FRAME_ADDRESS _AddressOfReturnAddress
#else
#define KX_FRAME_ADDRESS() __builtin_frame_address(0)
#endif

/* Opens a level. Answers 0 when 255 are open already: the new level has then failed with "exception stack overflow!".
 */
KX_API int kx_push_try(kx_context *ctx);

/* Notes the stack frame that opened the innermost level, and returns where to save the place to resume at. */
KX_API jmp_buf *kx_resume_point(kx_context *ctx, void *frame);

/* Whether the innermost level's kx_always block is still to run. */
KX_API int kx_enter_always(kx_context *ctx);

/* Closes the innermost level and answers whether an error arrived at it. */
KX_API int kx_pop_try(kx_context *ctx);

KX_END_C

#endif
