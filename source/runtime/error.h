// How library code catches errors. Clean-up belongs to owners; catch only to recover.
#pragma once

#include "runtime/context.h"
#include "support/function_ref.h"

#include <type_traits>

/// Answer false when memory runs out.
bool kx_new_error_context(kx_context *ctx);
bool kx_new_warn_context(kx_context *ctx);
void kx_drop_error_context(kx_context *ctx);
void kx_drop_warn_context(kx_context *ctx);

namespace kx {

/// The room for an error's or a warning's text, with its NUL.
inline constexpr size_t message_size = 256;

/// The outcome of kx::attempt: true if an error was caught. Its message lasts until the next throw.
class [[nodiscard]] Error {
public:
    Error() = default;
    explicit Error(kx_context *ctx) : ctx_{ctx}, code_{kx_caught(ctx)} {}

    explicit operator bool() const { return ctx_ != nullptr; }
    int code() const { return code_; }
    const char *message() const { return kx_caught_message(ctx_); }

    [[noreturn]] void rethrow() const { kx_rethrow(ctx_); }

    /// Passes the error on if it has one of these codes.
    void rethrow_if(auto... codes) const
    {
        if (((code_ == codes) || ...))
            rethrow();
    }

    /// Whether no part of the library may contain the error: memory ran out, or the host asked to stop. Either way
    /// the rest of the job would come out wrong without saying so.
    bool concerns_host() const { return code_ == KX_ERROR_MEMORY || code_ == KX_ERROR_ABORT; }

    /// What a part that contains broken input calls before it warns and goes on: passes the error on if it concerns
    /// the host, or if it has one of these codes.
    void rethrow_unless_containable(auto... codes) const
    {
        if (concerns_host() || ((code_ == codes) || ...))
            rethrow();
    }

private:
    kx_context *ctx_ = nullptr;
    int code_ = KX_ERROR_NONE;
};

/// Runs `body` and catches what it throws.
Error attempt(kx_context *ctx, FunctionRef<void()> body);

/// Runs `body`, ignores what it throws, and leaves the last error's code and message as they were. For destructors
/// and drop functions, which may run while another error is on its way.
void attempt_cleanup(kx_context *ctx, FunctionRef<void()> body);

/// Calls a slot that a host may have filled. The host's frames may lack unwind tables, so a throw from them has to
/// stop right here before it can go on to run the destructors of ours.
template <class Result, class... Parameters>
Result call_slot(kx_context *ctx, Result (*slot)(Parameters...), std::type_identity_t<Parameters>... arguments)
{
    if constexpr (std::is_void_v<Result>) {
        if (const auto error = attempt(ctx, [&] { slot(arguments...); }))
            error.rethrow();
    } else {
        Result result{};
        if (const auto error = attempt(ctx, [&] { result = slot(arguments...); }))
            error.rethrow();
        return result;
    }
}

/// Bounds a recursion that input can drive. All guards of a context share one budget of levels and of stack bytes, so
/// that recursions of different kinds cannot add up to an overflow. Throws KX_ERROR_GENERIC "<what> nested too deeply".
class [[nodiscard]] DepthGuard : Pinned {
public:
    DepthGuard(kx_context *ctx, const char *what);
    ~DepthGuard() { --ctx_->nesting; }

private:
    kx_context *ctx_;
};

} // namespace kx
