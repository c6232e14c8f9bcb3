// The try stack. Hosts catch with setjmp, but a bare longjmp would skip our destructors, so a throw first unwinds the
// frames between itself and the frame that opened the innermost level, and only then jumps.

#include "runtime/error.h"

#include "kelvo/format.h"
#include "kelvo/strings.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unwind.h>
#include <utility>

#ifdef __ELF__
// Present only under AddressSanitizer, which must forget the frames that are left behind.
extern "C" [[gnu::weak, gnu::visibility("default")]] void __asan_handle_no_return();
#endif

namespace {

using Message = std::array<char, kx::message_size>;

constexpr int max_open_levels = 255;
constexpr int max_nesting = 1024;
constexpr uintptr_t max_nesting_bytes = 600 * 1024;

} // namespace

struct kx_error_stack_slot {
    jmp_buf resume;
    uintptr_t frame;        // Some address inside the frame that opened the level.
    uintptr_t stack_bottom; // That frame's stack pointer, found when an error is thrown.
    bool failed;
    bool always_entered;
    // The host's allocator need not align blocks as strictly as the unwinder wants its record.
    unsigned char exception_storage[sizeof(_Unwind_Exception) + alignof(_Unwind_Exception)];
};

struct kx_error_context {
    int open_levels;
    int refused_levels; // Opened on top of a full stack: they failed at once and have no slot.
    int errcode;
    Message message;
    kx_error_stack_slot stack[max_open_levels];

    kx_error_stack_slot &top() { return stack[open_levels - 1]; }
};

namespace {

_Unwind_Reason_Code find_stack_bottom(_Unwind_Context *frame, void *argument)
{
    auto &level = *static_cast<kx_error_stack_slot *>(argument);
    const uintptr_t stack_pointer = _Unwind_GetCFA(frame);
    if (stack_pointer > level.frame)
        return _URC_END_OF_STACK;
    level.stack_bottom = stack_pointer;
    return _URC_NO_REASON;
}

/// Once per frame, because each frame's destructors mark its variables as out of scope again.
void forget_abandoned_frames()
{
#ifdef __ELF__
    if (__asan_handle_no_return)
        __asan_handle_no_return();
#endif
}

_Unwind_Reason_Code jump_at_level(int, _Unwind_Action actions, _Unwind_Exception_Class, _Unwind_Exception *,
                                  _Unwind_Context *frame, void *argument)
{
    auto &level = *static_cast<kx_error_stack_slot *>(argument);
    forget_abandoned_frames();
    if ((actions & _UA_END_OF_STACK) || _Unwind_GetCFA(frame) >= level.stack_bottom)
        longjmp(level.resume, 1);
    return _URC_NO_REASON;
}

_Unwind_Exception *new_exception_record(kx_error_stack_slot &level)
{
    void *place = level.exception_storage;
    size_t room = sizeof level.exception_storage;
    std::align(alignof(_Unwind_Exception), sizeof(_Unwind_Exception), place, room);
    return new (place) _Unwind_Exception{};
}

[[noreturn]] void unwind_to(kx_error_stack_slot &level)
{
    level.stack_bottom = 0;
    _Unwind_Backtrace(find_stack_bottom, &level);
    _Unwind_ForcedUnwind(new_exception_record(level), jump_at_level, &level);
    longjmp(level.resume, 1);
}

void record_error(kx_context *ctx, int code, const Message &message)
{
    ctx->error->errcode = code;
    ctx->error->message = message;
    if (code != KX_ERROR_ABORT) {
        kx_flush_warnings(ctx);
        std::fprintf(stderr, "error: %s\n", message.data());
    }
}

// Keeps the body's locals out of the frame that opens the level, whose destructors do not run.
[[gnu::noinline]] void run_in_own_frame(kx::FunctionRef<void()> body)
{
    body();
}

} // namespace

bool kx_new_error_context(kx_context *ctx)
{
    void *block = kx_malloc_no_throw(ctx, sizeof(kx_error_context));
    if (!block)
        return false;
    ctx->error = new (block) kx_error_context; // The large stack stays untouched until it is used.
    ctx->error->open_levels = 0;
    ctx->error->refused_levels = 0;
    ctx->error->errcode = KX_ERROR_NONE;
    ctx->error->message = {};
    return true;
}

void kx_drop_error_context(kx_context *ctx)
{
    kx_free(ctx, std::exchange(ctx->error, nullptr));
}

int kx_push_try(kx_context *ctx)
{
    kx_error_context &errors = *ctx->error;
    if (errors.open_levels == max_open_levels) {
        ++errors.refused_levels;
        record_error(ctx, KX_ERROR_GENERIC, {"exception stack overflow!"});
        return 0;
    }
    ++errors.open_levels;
    errors.top().failed = false;
    errors.top().always_entered = false;
    return 1;
}

jmp_buf *kx_resume_point(kx_context *ctx, void *frame)
{
    kx_error_stack_slot &level = ctx->error->top();
    level.frame = reinterpret_cast<uintptr_t>(frame);
    return &level.resume;
}

int kx_enter_always(kx_context *ctx)
{
    kx_error_context &errors = *ctx->error;
    return errors.refused_levels > 0 || !std::exchange(errors.top().always_entered, true);
}

int kx_pop_try(kx_context *ctx)
{
    kx_error_context &errors = *ctx->error;
    if (errors.refused_levels > 0) {
        --errors.refused_levels;
        return 1;
    }
    return errors.stack[--errors.open_levels].failed;
}

void kx_vthrow(kx_context *ctx, int code, const char *format, va_list arguments)
{
    Message message{}; // Not formatted in place: an argument may be the last message.
    kx_vsnprintf(message.data(), message.size(), format, arguments);
    record_error(ctx, code, message);
    kx_rethrow(ctx);
}

void kx_throw(kx_context *ctx, int code, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    kx_vthrow(ctx, code, format, arguments);
}

void kx::stop_if_aborted(kx_context *ctx)
{
    if (abort_requested(ctx))
        kx_throw(ctx, KX_ERROR_ABORT, "run stopped");
}

void kx_rethrow(kx_context *ctx)
{
    kx_error_context &errors = *ctx->error;
    if (errors.open_levels == 0) {
        std::fprintf(stderr, "uncaught error: %s\n", errors.message.data());
        std::exit(EXIT_FAILURE);
    }
    errors.refused_levels = 0; // They have no place to resume at.
    errors.top().failed = true;
    unwind_to(errors.top());
}

void kx_rethrow_if(kx_context *ctx, int code)
{
    if (kx_caught(ctx) == code)
        kx_rethrow(ctx);
}

int kx_caught(kx_context *ctx)
{
    return ctx->error->errcode;
}

const char *kx_caught_message(kx_context *ctx)
{
    return ctx->error->message.data();
}

namespace kx {

[[gnu::noinline]] Error attempt(kx_context *ctx, FunctionRef<void()> body)
{
    if (kx_push_try(ctx)) {
        if (!KX_SETJMP(*kx_resume_point(ctx, KX_FRAME_ADDRESS())))
            run_in_own_frame(body);
    }
    return kx_pop_try(ctx) ? Error{ctx} : Error{};
}

void attempt_cleanup(kx_context *ctx, FunctionRef<void()> body)
{
    const ScopedValue keep_code{ctx->error->errcode, ctx->error->errcode};
    const ScopedValue keep_message{ctx->error->message, ctx->error->message};
    static_cast<void>(attempt(ctx, body));
}

Contained detail::contain(kx_context *ctx, FunctionRef<void()> body, bool passes_not_yet)
{
    const auto error = attempt(ctx, body);
    if (error.concerns_host() || (passes_not_yet && error.code() == KX_ERROR_NOT_YET))
        error.rethrow();
    return Contained{error};
}

void hold(kx_context *ctx, HeldFailureFields held, const Error &error)
{
    if (!error)
        return;
    if (held.code != KX_ERROR_NONE && (concerns_host(held.code) || !error.concerns_host())) {
        kx_warn(ctx, "%s", error.message());
        return;
    }
    if (held.code != KX_ERROR_NONE)
        kx_warn(ctx, "%s", held.message.data());
    held.code = error.concerns_host() ? error.code() : KX_ERROR_GENERIC;
    kx_strlcpy(held.message.data(), error.message(), held.message.size());
}

void detail::throw_held(kx_context *ctx, HeldFailureFields held)
{
    kx_throw(ctx, std::exchange(held.code, KX_ERROR_NONE), "%s", held.message.data());
}

DepthGuard::DepthGuard(kx_context *ctx, const char *what) : ctx_{ctx}
{
    const auto here = reinterpret_cast<uintptr_t>(KX_FRAME_ADDRESS());
    if (ctx->nesting == 0)
        ctx->nesting_base = here;
    // Measured down from the base rather than up from here: a 32-bit stack can lie within reach of the top of the
    // address space, where adding to its addresses would wrap.
    if (ctx->nesting == max_nesting || (here < ctx->nesting_base && ctx->nesting_base - here > max_nesting_bytes))
        kx_throw(ctx, KX_ERROR_GENERIC, "%s nested too deeply", what);
    ++ctx->nesting;
}

} // namespace kx
