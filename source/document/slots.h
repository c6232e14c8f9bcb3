// Records of function slots (devices, documents, pages, annotations, writers), which hosts may derive and fill.
#pragma once

#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/ref.h"

namespace kx {

/// As kx::new_record_of_size, with a count of one.
template <class Base>
Base *new_counted_of_size(kx_context *ctx, size_t size)
{
    Base *record = new_record_of_size<Base>(ctx, size);
    record->refs = 1;
    return record;
}

/// Turns a function that takes a derived record by reference into a slot of the base record; null stays null.
template <class Derived, class Base, auto function, class... Args>
constexpr auto slot_for()
{
    if constexpr (std::is_null_pointer_v<decltype(function)>)
        return nullptr;
    else
        return +[](kx_context *ctx, Base *base, Args... args) {
            return function(ctx, static_cast<Derived &>(*base), args...);
        };
}

template <class Record, class Slot, class... Args>
void call_if_set(kx_context *ctx, Record *record, Slot slot, Args... args)
{
    if (slot)
        call_slot(ctx, slot, ctx, record, args...);
}

/// Calls the slot `member` of a record, or gives `fallback` if the record is null or the slot empty.
template <class Record, class Result, class... Parameters, class... Args>
Result call_or(kx_context *ctx, std::type_identity_t<Result> fallback, Record *record,
               Result (*Record::*member)(Parameters...), Args... args)
{
    return record && record->*member ? call_slot(ctx, record->*member, ctx, record, args...) : fallback;
}

/// Dropping happens in destructors and has to finish, so an error of a drop slot goes no further.
template <class Record>
void call_drop_slot(kx_context *ctx, Record *record, void (*slot)(kx_context *, Record *))
{
    if (slot)
        attempt_cleanup(ctx, [&] { slot(ctx, record); });
}

} // namespace kx
