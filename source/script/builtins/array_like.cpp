#include "script/builtins/array_like.h"

namespace {

// What it costs to look at every property of an object and its prototypes.
std::size_t scan_cost(const scr_object *object)
{
    std::size_t cost = object->type == SCR_CLASS_STRING ? object->primitive.as_text().size() : 0;
    for (; object; object = object->prototype)
        cost += object->properties.slot_count();
    return cost;
}

} // namespace

scr_array_like::scr_array_like(scr_state *state, int index)
    : state_(state), object_(scr_push_as_object(state, state->value_at(index))),
      length_(std::max(scr_get_length(state, -1), 0))
{
}

int scr_array_like::grown_length(scr_state *state, int length, int added)
{
    const std::optional<int> sum = kx::checked_add<int>(length, added);
    if (!sum)
        scr_raise_range_error(state, "array length");
    return *sum;
}

// A length can be two thousand million with hardly any elements. So a run of holes is probed only until that has cost
// as much as looking at all properties, which then finds its end.
int scr_array_like::count_holes(std::initializer_list<Walk> walks, int limit) const
{
    std::size_t patience = 0;
    for (int step = 0; step < limit; ++step) {
        for (const Walk &walk : walks)
            if (scr_object_has(object_, scr_index_key(walk.start + step * walk.step)))
                return step;
        if (step == 0)
            patience = scan_cost(object_);
        if (patience-- == 0)
            return scan_for_nearest(walks, step, limit);
    }
    return std::max(limit, 0);
}

int scr_array_like::scan_for_nearest(std::initializer_list<Walk> walks, int from_step, int limit) const
{
    const auto consider = [&](int index) {
        for (const Walk &walk : walks)
            if (const int step = (index - walk.start) * walk.step; step > from_step)
                limit = std::min(limit, step);
    };
    for (const scr_object *object = object_; object; object = object->prototype) {
        object->properties.for_each([&](const scr_property &property) {
            if (scr_is_numeric_key(property.key))
                consider(scr_key_index(property.key));
        });
    }
    if (object_->type == SCR_CLASS_STRING && !object_->primitive.as_text().empty())
        consider(scr_text{object_->primitive}.length() - 1);
    return limit;
}

bool scr_array_like::take(int index) const
{
    const bool exists = scr_object_get(state_, object_, scr_index_key(index));
    if (!exists)
        scr_push_undefined(state_);
    return exists;
}

void scr_array_like::put_back(int index, bool exists, const scr_value &value) const
{
    if (exists)
        write(index, value);
    else
        scr_delete_index(index);
}

void scr_array_like::copy_to(scr_object *target, int target_first, int first, int end) const
{
    for (int index = next(first, end); index < end; index = next(index + 1, end)) {
        read(index);
        scr_object_write(state_, target, scr_index_key(target_first + (index - first)), state_->pop());
    }
}

bool scr_array_like::copy_in_place(int source, int target) const
{
    const scr_property *from = scr_find_property(object_, scr_index_key(source));
    scr_property *to = scr_find_property(object_, scr_index_key(target));
    if (!from || from->is_accessor() || !to || to->is_accessor() || !to->is_writable())
        return false;
    to->value = from->value;
    return true;
}

void scr_array_like::move(int source, int target, int count) const
{
    // Moving up starts from the far end, so that nothing is overwritten before it has moved.
    const int step = target < source ? 1 : -1;
    const int distance = target - source;
    int index = step > 0 ? source : source + count - 1;
    for (; count > 0; --count, index += step) {
        if (copy_in_place(index, index + distance))
            continue;
        const int holes = count_holes({{index, step}, {index + distance, step}}, count);
        if (holes == count)
            return;
        index += holes * step;
        count -= holes;
        const bool exists = take(index);
        put_back(index + distance, exists, state_->pop());
    }
}

void scr_array_like::delete_range(int first, int end) const
{
    for (int index = previous(end - 1, first); index >= first; index = previous(index - 1, first))
        scr_delete_index(index);
}

void scr_array_like::reverse() const
{
    const int middle = length_ / 2;
    const auto next_pair = [&](int low) {
        return low + count_holes({{low, 1}, {length_ - 1 - low, -1}}, middle - low);
    };
    for (int low = next_pair(0); low < middle; low = next_pair(low + 1)) {
        const int high = length_ - 1 - low;
        const bool low_exists = take(low);
        const bool high_exists = take(high);
        put_back(low, high_exists, state_->peek());
        put_back(high, low_exists, state_->peek(1));
        state_->drop(2);
    }
}
