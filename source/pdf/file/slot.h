// Functions on PDF records as slots of the generic records that those begin with.
#pragma once

#include "kelvo/system.h"

namespace pdf {

template <class Base, auto function>
struct SlotAdapter;

template <class Base, class Result, class Record, class... Rest, Result (*function)(kx_context *, Record *, Rest...)>
struct SlotAdapter<Base, function> {
    static Result call(kx_context *ctx, Base *base, Rest... rest)
    {
        return function(ctx, static_cast<Record *>(base), rest...);
    }
};

/// `function` with a Base in place of its second parameter. The same arguments always give the same address.
template <class Base, auto function>
inline constexpr auto slot = SlotAdapter<Base, function>::call;

} // namespace pdf
