// How library code catches errors. Clean-up belongs to owners; catch only to recover.
#pragma once

#include "runtime/context.h"
#include "support/function_ref.h"

#include <span>
#include <type_traits>

/// Answer false when memory runs out.
bool kx_new_error_context(kx_context *ctx);
bool kx_new_warn_context(kx_context *ctx);
void kx_drop_error_context(kx_context *ctx);
void kx_drop_warn_context(kx_context *ctx);

namespace kx {

/// The room for an error's or a warning's text, with its NUL.
inline constexpr size_t message_size = 256;

/// Whether no part of the library may contain an error of this code: memory ran out, or the host asked to stop. Either
/// way the rest of the job would come out wrong without saying so.
constexpr bool concerns_host(int code)
{
    return code == KX_ERROR_MEMORY || code == KX_ERROR_ABORT;
}

/// Throws KX_ERROR_ABORT if the host asks the run in progress to stop.
void stop_if_aborted(kx_context *ctx);

/// Checks the abort once every `grain` steps of work that input can make long inside one operator (the segments of a
/// path, the patches of a mesh, the instructions of a function), so that a run stops within milliseconds of the flag
/// wherever its work lies. A step costs a decrement; a check, one load of the flag.
class AbortCheck {
public:
    explicit AbortCheck(int grain) : grain_{grain}, left_{grain} {}

    void step(kx_context *ctx, int steps = 1)
    {
        left_ -= steps;
        if (left_ <= 0) {
            left_ = grain_;
            stop_if_aborted(ctx);
        }
    }

private:
    int grain_;
    int left_;
};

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

    /// See kx::concerns_host.
    bool concerns_host() const { return kx::concerns_host(code_); }

private:
    kx_context *ctx_ = nullptr;
    int code_ = KX_ERROR_NONE;
};

/// Runs `body` and catches what it throws.
Error attempt(kx_context *ctx, FunctionRef<void()> body);

/// Runs `body`, ignores what it throws, and leaves the last error's code and message as they were. For destructors
/// and drop functions, which may run while another error is on its way.
void attempt_cleanup(kx_context *ctx, FunctionRef<void()> body);

/// What kx::contain caught and let the library go on after; true if the body failed. It has been dealt with, so unlike
/// the error of an attempt it may be ignored.
class Contained : public Error {
public:
    Contained() = default;
    explicit Contained(const Error &error) : Error{error} {}
};

/// Stands, among the arguments of a containment's warning, for the message of the error contained.
struct WhatFailed {};
inline constexpr WhatFailed what_failed{};

namespace detail {

Contained contain(kx_context *ctx, FunctionRef<void()> body, bool passes_not_yet);

template <class Argument>
requires std::is_scalar_v<Argument> Argument warning_argument(const Contained &, Argument argument)
{
    return argument;
}

inline const char *warning_argument(const Contained &failure, WhatFailed)
{
    return failure.message();
}

template <class... Arguments>
Contained contain_and_warn(kx_context *ctx, FunctionRef<void()> body, bool passes_not_yet, const char *warning,
                           Arguments... arguments)
{
    const Contained failure = contain(ctx, body, passes_not_yet);
    if (failure)
        kx_warn(ctx, warning, warning_argument(failure, arguments)...);
    return failure;
}

} // namespace detail

/// Runs `body` for a part that may fail on its own, and lets the rest go on if it does: an error that concerns the host
/// passes on, any other is caught. With a `warning`, a caught error is reported in it, formatted as by kx_warn with
/// kx::what_failed standing for the error's message.
inline Contained contain(kx_context *ctx, FunctionRef<void()> body)
{
    return detail::contain(ctx, body, false);
}

template <class... Arguments>
Contained contain(kx_context *ctx, FunctionRef<void()> body, const char *warning, Arguments... arguments)
{
    return detail::contain_and_warn(ctx, body, false, warning, arguments...);
}

/// The same for a part of a file that may still be arriving: KX_ERROR_NOT_YET passes on too, since data that has not
/// come yet is no damage, and the caller may try again when it has.
inline Contained contain_damage(kx_context *ctx, FunctionRef<void()> body)
{
    return detail::contain(ctx, body, true);
}

template <class... Arguments>
Contained contain_damage(kx_context *ctx, FunctionRef<void()> body, const char *warning, Arguments... arguments)
{
    return detail::contain_and_warn(ctx, body, true, warning, arguments...);
}

/// A failure kept to be thrown later, by a part that has to let the steps after a failed one run first, or that may
/// not throw where the failure happens. It keeps the first failure that concerns the host, with its own code, and
/// otherwise the first failure, as KX_ERROR_GENERIC: thrown from elsewhere, a code such as KX_ERROR_NOT_YET would
/// tell the caller something false about the call it made. Either way it keeps the failure's own message, and each
/// failure that it lets go becomes a warning. It holds none while its code is KX_ERROR_NONE.
struct HeldFailure {
    int code = KX_ERROR_NONE;
    char message[message_size] = "";
};

/// Where a held failure is kept: a HeldFailure, or the fields of a record that hosts read, as kx_device keeps its
/// failure in error_code and error_message.
struct HeldFailureFields {
    HeldFailureFields(HeldFailure &held) : code{held.code}, message{held.message} {}
    HeldFailureFields(int &code, char (&message)[message_size]) : code{code}, message{message} {}

    int &code;
    std::span<char, message_size> message;
};

/// Keeps the error in `held` if it is the one to keep. A null error changes nothing.
void hold(kx_context *ctx, HeldFailureFields held, const Error &error);

namespace detail {
[[noreturn]] void throw_held(kx_context *ctx, HeldFailureFields held);
}

/// Runs `step`, and keeps what it throws in `held`.
inline void hold_failure_of(kx_context *ctx, HeldFailureFields held, FunctionRef<void()> step)
{
    hold(ctx, held, attempt(ctx, step));
}

/// Throws the failure that `held` keeps, if any, and leaves it holding none.
inline void throw_if_held(kx_context *ctx, HeldFailureFields held)
{
    if (held.code != KX_ERROR_NONE)
        detail::throw_held(ctx, held);
}

/// Calls a slot that a host may have filled. The host's frames may lack unwind tables, so a throw from them has to
/// stop right here before it can go on to run the destructors of ours. The host's code may take locks of its own, so
/// none of the library's may be held (docs/architecture.md, "Threads").
template <class Result, class... Parameters>
Result call_slot(kx_context *ctx, Result (*slot)(Parameters...), std::type_identity_t<Parameters>... arguments)
{
    holding_no_lock();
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
