// Reading and editing arrays.
#include "pdf/file/object/container.h"

namespace {

// Reading takes anything that is not an array for an empty one, while editing throws for it. Both
// follow a reference to the array first. New items go in through insert_item, which has the edit
// noted before it touches the array. The functions that drop take over the caller's reference to
// the item and give it up even when they throw; their counterparts take a reference of their own
// and pass that on.
void insert_item(kx_context *ctx, pdf_obj_array &array, size_t index, pdf::Obj item)
{
    pdf_note_container_edit(ctx, array, item.get());
    // Growing can fail, so it happens while `item` still owns its reference. Once released, the
    // item would leak.
    array.items.make_room(ctx, 1);
    array.items.insert(ctx, index, item.release());
}

} // namespace

int pdf_array_len(kx_context *ctx, pdf_obj *obj)
{
    auto *array = pdf::resolve_as<pdf_obj_array>(ctx, obj);
    return array ? array->items.count() : 0;
}

pdf_obj *pdf_array_get(kx_context *ctx, pdf_obj *obj, int index)
{
    auto *array = pdf::resolve_as<pdf_obj_array>(ctx, obj);
    // The result is borrowed from the array and comes back as stored, so an item that is a
    // reference is not followed.
    return array && index >= 0 && index < array->items.count() ? array->items[index] : nullptr;
}

int pdf_array_find(kx_context *ctx, pdf_obj *obj, pdf_obj *wanted)
{
    auto *array = pdf::resolve_as<pdf_obj_array>(ctx, obj);
    for (int i = 0; array && i < array->items.count(); ++i) {
        // Items are compared without resolving them: a reference matches a reference with the same
        // numbers, not an object equal to its target.
        if (pdf_objcmp(ctx, array->items[i], wanted) == 0)
            return i;
    }
    return -1;
}

int pdf_array_contains(kx_context *ctx, pdf_obj *array, pdf_obj *obj)
{
    return pdf_array_find(ctx, array, obj) >= 0;
}

void pdf_array_push_drop(kx_context *ctx, pdf_obj *obj, pdf_obj *item)
{
    pdf::Obj owned{ctx, item};
    pdf_obj_array &array = pdf::require_array(ctx, obj);
    insert_item(ctx, array, array.items.size(), std::move(owned));
}

pdf_obj *pdf_array_push(kx_context *ctx, pdf_obj *array, pdf_obj *item)
{
    pdf_array_push_drop(ctx, array, pdf_keep_obj(ctx, item));
    return item;
}

void pdf_array_insert_drop(kx_context *ctx, pdf_obj *obj, pdf_obj *item, int index)
{
    pdf::Obj owned{ctx, item};
    pdf_obj_array &array = pdf::require_array(ctx, obj);
    // One more than the count, because inserting at the end is allowed: with 3 items, index 3
    // appends and index 4 throws.
    pdf::require_index(ctx, index, array.items.size() + 1);
    insert_item(ctx, array, index, std::move(owned));
}

void pdf_array_insert(kx_context *ctx, pdf_obj *array, pdf_obj *item, int index)
{
    pdf_array_insert_drop(ctx, array, pdf_keep_obj(ctx, item), index);
}

void pdf_array_put_drop(kx_context *ctx, pdf_obj *obj, int index, pdf_obj *item)
{
    pdf::Obj owned{ctx, item};
    pdf_obj_array &array = pdf::require_array(ctx, obj);
    // A put just past the end appends, so an array can be filled by index from 0 upwards without
    // gaps.
    if (index == array.items.count())
        return insert_item(ctx, array, index, std::move(owned));
    pdf::require_index(ctx, index, array.items.size());
    pdf_note_container_edit(ctx, array, item);
    kx::replace_ref(ctx, array.items[index], owned.release());
}

void pdf_array_put(kx_context *ctx, pdf_obj *array, int index, pdf_obj *item)
{
    pdf_array_put_drop(ctx, array, index, pdf_keep_obj(ctx, item));
}

void pdf_array_delete(kx_context *ctx, pdf_obj *obj, int index)
{
    pdf_obj_array &array = pdf::require_array(ctx, obj);
    pdf::require_index(ctx, index, array.items.size());
    pdf_note_container_edit(ctx, array, nullptr);
    // Dropped before the slot is closed, since the array's pointer to the item is gone after that.
    pdf_drop_obj(ctx, array.items[index]);
    array.items.erase(index);
}
