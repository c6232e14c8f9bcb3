// The elements of any object, as the methods of Array.prototype see them.
#pragma once

#include "script/builtins/library.h"

class scr_array_like {
public:
    // Converts the value at a stack index, pushes that object to keep it alive, and reads its length. Optional
    // arguments have to be padded before this.
    explicit scr_array_like(scr_state *state, int index = 0);

    // As it was read; never negative.
    int length() const { return length_; }

    // Pushes the element, or undefined.
    void read(int index) const { scr_object_read(state_, object_, scr_index_key(index)); }

    void write(int index, scr_value value) const { scr_object_write(state_, object_, scr_index_key(index), value); }
    void scr_delete_index(int index) const { scr_object_delete(state_, object_, scr_index_key(index)); }
    void write_length(int length) const
    {
        scr_object_write(state_, object_, scr_key::length, scr_value::number(length));
    }

    // The first index from `first` up to `end` that has an element, or `end`.
    int next(int first, int end) const { return first + count_holes({{first, 1}}, end - first); }
    int next(int first) const { return next(first, length_); }

    // The last index from `last` down to `least` that has an element, or `least` - 1.
    int previous(int last, int least = 0) const { return last - count_holes({{last, -1}}, last - least + 1); }

    // Copies the elements from `first` up to `end` into `target`, from `target_first` on. Holes write nothing.
    void copy_to(scr_object *target, int target_first, int first, int end) const;

    // Moves `count` elements within the object; a hole deletes its target.
    void move(int source, int target, int count) const;

    // Deletes the elements from `end` - 1 down to `first`.
    void delete_range(int first, int end) const;

    void reverse() const;

    // The length after adding elements; throws a RangeError when an int cannot hold it.
    static int grown_length(scr_state *state, int length, int added);

private:
    struct Walk {
        int start;
        int step; // 1 or -1
    };

    // For how many steps, up to `limit`, all the walks meet only holes.
    int count_holes(std::initializer_list<Walk> walks, int limit) const;
    int scan_for_nearest(std::initializer_list<Walk> walks, int from_step, int limit) const;

    // Copies between two own data properties without further ado, or returns false.
    bool copy_in_place(int source, int target) const;

    // Pushes the element and returns true, or pushes undefined.
    bool take(int index) const;
    void put_back(int index, bool exists, const scr_value &value) const;

    scr_state *state_;
    scr_object *object_;
    int length_;
};
