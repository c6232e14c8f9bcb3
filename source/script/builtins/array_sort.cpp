#include "script/builtins/array_sort.h"

#include "script/builtins/array_like.h"

namespace {

struct Item {
    scr_value value;
    scr_value key; // what is compared: the value itself, or its text
};

// A merge sort, which stays within bounds however inconsistent the comparison is. `spare` holds half as many items.
template <class IsAfter>
void merge_sort(std::span<Item> items, Item *spare, IsAfter is_after)
{
    if (items.size() < 2)
        return;
    const std::size_t half = items.size() / 2;
    merge_sort(items.first(half), spare, is_after);
    merge_sort(items.subspan(half), spare, is_after);

    const Item *left = spare;
    const Item *left_end = std::copy_n(items.begin(), half, spare);
    auto right = items.begin() + static_cast<std::ptrdiff_t>(half);
    for (auto out = items.begin(); left != left_end; ++out)
        *out = right != items.end() && is_after(left->key, right->key) ? *right++ : *left++;
}

// Sorts a copy of the elements, so that a comparison that changes the array or throws does no harm.
class Sorter {
public:
    explicit Sorter(scr_state *state)
        : state_(state), elements_(state), keeper_(scr_push_instance(state, SCR_CLASS_OBJECT, nullptr)),
          items_(state->memory)
    {
    }

    void run()
    {
        if (elements_.length() < 2)
            return;
        gather();
        if (items_.size() > 1)
            sort();

        int index = 0;
        for (const Item &item : items_)
            elements_.write(index++, item.value);
        for (int i = 0; i < undefined_count_; ++i)
            elements_.write(index++, scr_value::undefined());
        elements_.delete_range(index, elements_.length());
    }

private:
    // The collector does not see the items, so what they point at is also stored in an object that it does see.
    scr_value keep(scr_value value)
    {
        if (value.is_object() || value.heap_text())
            scr_insert_property(state_, keeper_, scr_index_key(kept_count_++), value, 0);
        return value;
    }

    void gather()
    {
        for (int index = elements_.next(0); index < elements_.length(); index = elements_.next(index + 1)) {
            elements_.read(index);
            const scr_value value = keep(state_->pop());
            if (value.is_undefined())
                ++undefined_count_;
            else
                items_.push({value, value});
        }
    }

    void sort()
    {
        scr_local_vector<Item> spare{state_->memory};
        spare.extend(items_.size() / 2);
        const std::span<Item> items{items_.begin(), items_.end()};
        if (scr_is_callable(state_, 1))
            return merge_sort(items, spare.begin(),
                              [this](auto &a, auto &b) { return scr_array_sort_compare(a, b) > 0; });

        for (Item &item : items) {
            scr_push_value(state_, item.value);
            scr_text_argument(state_, -1);
            item.key = keep(state_->pop());
        }
        merge_sort(items, spare.begin(),
                   [](auto &a, auto &b) { return std::strcmp(a.as_text().data(), b.as_text().data()) > 0; });
    }

    double scr_array_sort_compare(const scr_value &a, const scr_value &b)
    {
        scr_push_copy(state_, 1);
        scr_push_undefined(state_);
        scr_push_value(state_, a);
        scr_push_value(state_, b);
        scr_call(state_, 2);
        const double order = scr_value_to_number(state_, state_->peek());
        state_->drop();
        return order;
    }

    scr_state *state_;
    const scr_array_like elements_;
    scr_object *keeper_;
    scr_local_vector<Item> items_;
    int kept_count_ = 0;
    int undefined_count_ = 0;
};

} // namespace

void scr_array_sort(scr_state *state)
{
    Sorter{state}.run();
    scr_push_copy(state, 0);
}
