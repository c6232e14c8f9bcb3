// Work that happens when a scope ends, whether by a return or by an error.
#pragma once

#include <type_traits>
#include <utility>

namespace kx {

/// Base of owners that stay where they were made.
struct Pinned {
    Pinned() = default;
    Pinned(const Pinned &) = delete;
    Pinned &operator=(const Pinned &) = delete;
};

/// Calls a function, which must not throw, at the end of the scope unless dismissed.
template <class Function>
class [[nodiscard]] Defer : Pinned {
public:
    explicit Defer(Function function) : function_{std::move(function)} {}
    ~Defer()
    {
        if (armed_)
            function_();
    }

    void dismiss() { armed_ = false; }

private:
    Function function_;
    bool armed_ = true;
};

/// Gives a variable another value until the end of the scope.
template <class T>
class [[nodiscard]] ScopedValue : Pinned {
public:
    ScopedValue(T &variable, std::type_identity_t<T> value)
        : variable_{variable}, previous_{std::exchange(variable, std::move(value))}
    {
    }
    ~ScopedValue() { variable_ = std::move(previous_); }

private:
    T &variable_;
    T previous_;
};

} // namespace kx
