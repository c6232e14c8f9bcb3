#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace kx {

template <class Signature>
class FunctionRef;

/// A view of a callable that outlives it: the parameter type for callbacks that are not stored. Never allocates.
template <class Result, class... Arguments>
class FunctionRef<Result(Arguments...)> {
public:
    template <class Callable>
    requires(!std::is_same_v<std::remove_cvref_t<Callable>, FunctionRef> &&
             std::is_invocable_r_v<Result, Callable &, Arguments...>) FunctionRef(Callable &&callable)
        : callable_{const_cast<void *>(static_cast<const void *>(std::addressof(callable)))},
          call_{call<std::remove_reference_t<Callable>>}
    {
    }

    Result operator()(Arguments... arguments) const { return call_(callable_, std::forward<Arguments>(arguments)...); }

private:
    template <class Callable>
    static Result call(void *callable, Arguments... arguments)
    {
        return static_cast<Result>((*static_cast<Callable *>(callable))(std::forward<Arguments>(arguments)...));
    }

    void *callable_;
    Result (*call_)(void *, Arguments...);
};

} // namespace kx
