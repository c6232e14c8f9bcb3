// Copying objects between documents.
#include "kelvo/pdf/stream.h"
#include "pdf/file/document.h"

using pdf::Obj;

// Copies an object, with everything it refers to, from one document into another. The map
// remembers the new number of each source object, so grafts that share a map copy a shared object
// once. Each graft first gives numbers to all new objects within reach and only then copies them,
// so every reference can be translated at once, even in a circle. The numbers stay in the map only
// if the whole graft succeeds; otherwise the destructor of Graft takes them back.
struct pdf_graft_map {
    int refs;
    pdf_document *src; // Null until the first reference is grafted.
    pdf_document *dst;
    kx::Array<int> dst_from_src; // 0 where the object has not been copied.
};

namespace {

/// One call: numbers everything new that an object reaches, and then copies it. Undoes the numbering when it fails.
class Graft : kx::Pinned {
public:
    Graft(kx_context *ctx, pdf_graft_map &map) : ctx_{ctx}, map_{map}, new_objects_{ctx} {}

    // After a success the list is empty and nothing is reset. After a failure the entries return
    // to 0, so a later graft with the same map copies those objects anew and does not refer to
    // unfinished ones.
    ~Graft()
    {
        for (const NewObject &object : new_objects_)
            map_.dst_from_src[object.src_num] = 0;
    }

    Obj run(pdf_obj *root)
    {
        number_reachable(root);
        for (const NewObject &object : new_objects_)
            copy_numbered(object);
        // The root is copied before the list is cleared, so that an error here still undoes the
        // numbering.
        Obj result = copy(root);
        new_objects_.clear();
        return result;
    }

private:
    struct NewObject {
        int src_num;
        Obj value;
    };

    /// Depth first, in the order in which references are met.
    void number_reachable(pdf_obj *root)
    {
        // A stack of its own in place of recursion, because chains of references can be far longer
        // than the call stack allows.
        kx::Vector<pdf_obj *> pending{ctx_};
        pending.push(root);
        while (!pending.empty()) {
            pdf_obj *obj = pending.pop();
            pdf_document *src = pdf_get_bound_document(ctx_, obj);
            if (!src)
                continue;
            if (map_.src && src != map_.src)
                kx_throw(ctx_, KX_ERROR_GENERIC, "grafted objects must all belong to the same source document");
            // What is pushed last is popped first, so the new children are turned round: a, b, c
            // are stored as c, b, a and a is visited first.
            const size_t first_child = pending.size();
            // For a target that already has a number this pushes null, which has no document and
            // is skipped on its turn.
            if (pdf_is_indirect(ctx_, obj))
                pending.push(number_target(src, obj));
            pdf::for_each_child(obj, [&](pdf_obj *child) { pending.push(child); });
            std::reverse(pending.begin() + first_child, pending.end());
        }
    }

    /// Returns what the reference refers to when that is new, else null.
    pdf_obj *number_target(pdf_document *src, pdf_obj *ref)
    {
        // The first reference ties the map to its document. The table is sized before the document
        // is stored, so a failure there leaves the map untied.
        if (!map_.src) {
            map_.dst_from_src.resize(ctx_, pdf_count_objects(ctx_, src));
            map_.src = pdf_keep_document(ctx_, src);
        }
        const int num = pdf_to_num(ctx_, ref);
        // The table keeps the size it got at the first reference, so source objects added after
        // that are refused.
        if (num < 1 || num >= map_.dst_from_src.count())
            kx_throw(ctx_, KX_ERROR_GENERIC, "source object number out of range");
        if (map_.dst_from_src[num] != 0)
            return nullptr;
        // Listed before its number is made, so that the destructor knows of it if that fails. The
        // list owns the loaded value, which keeps the returned pointer valid while the list grows.
        pdf_obj *value = new_objects_.push({num, {ctx_, pdf_load_object(ctx_, src, num)}}).value.get();
        map_.dst_from_src[num] = pdf_create_object(ctx_, map_.dst);
        return value;
    }

    Obj new_reference(int src_num) const
    {
        return {ctx_, pdf_new_indirect(ctx_, map_.dst, map_.dst_from_src[src_num], 0)};
    }

    void copy_numbered(const NewObject &object) const
    {
        pdf_update_object(ctx_, map_.dst, map_.dst_from_src[object.src_num], copy(object.value.get()).get());
        // The data is taken undecoded, so that it still fits the filters named in the copied
        // dictionary.
        if (pdf_obj_num_is_stream(ctx_, map_.src, object.src_num)) {
            const kx::Ref data{ctx_, pdf_load_raw_stream_number(ctx_, map_.src, object.src_num)};
            pdf_update_stream(ctx_, map_.dst, new_reference(object.src_num).get(), data.get(), 1);
        }
    }

    // Recursion follows direct nesting only, since a reference becomes a new reference without a
    // look at its target. That target must have been numbered before.
    Obj copy(pdf_obj *obj) const
    {
        // What is bound to no document can be shared by both, so it gets one more reference and no
        // copy.
        if (!pdf_get_bound_document(ctx_, obj))
            return kx::share(ctx_, obj);
        if (pdf_is_indirect(ctx_, obj))
            return new_reference(pdf_to_num(ctx_, obj));
        if (pdf_is_dict(ctx_, obj)) {
            pdf::DictBuilder dict{ctx_, map_.dst, pdf_dict_len(ctx_, obj)};
            for (const auto [key, value] : pdf::entries(ctx_, obj))
                dict.put(kx::share(ctx_, key), copy(value));
            return dict.finish();
        }
        // Only references, dictionaries and arrays are bound to a document, so what is left is an
        // array.
        Obj array{ctx_, pdf_new_array(ctx_, map_.dst, pdf_array_len(ctx_, obj))};
        for (pdf_obj *item : pdf::items(ctx_, obj))
            pdf_array_push_drop(ctx_, array.get(), copy(item).release());
        return array;
    }

    kx_context *ctx_;
    pdf_graft_map &map_;
    kx::Vector<NewObject> new_objects_;
};

} // namespace

pdf_graft_map *pdf_new_graft_map(kx_context *ctx, pdf_document *destination)
{
    auto *map = kx::make<pdf_graft_map>(ctx);
    map->refs = 1;
    map->dst = pdf_keep_document(ctx, destination);
    return map;
}

pdf_graft_map *pdf_keep_graft_map(kx_context *ctx, pdf_graft_map *map)
{
    return kx::keep_counted(ctx, map);
}

void pdf_drop_graft_map(kx_context *ctx, pdf_graft_map *map)
{
    if (!kx::drop_counted(ctx, map))
        return;
    pdf_drop_document(ctx, map->src);
    pdf_drop_document(ctx, map->dst);
    map->dst_from_src.release(ctx);
    kx::destroy(ctx, map);
}

pdf_obj *pdf_graft_mapped_object(kx_context *ctx, pdf_graft_map *map, pdf_obj *obj)
{
    return Graft{ctx, *map}.run(obj).release();
}

pdf_obj *pdf_graft_object(kx_context *ctx, pdf_document *destination, pdf_obj *obj)
{
    // This map lasts for one call, so an object reached from two calls is copied twice. Callers
    // that want it shared keep a map of their own.
    const kx::Ref map{ctx, pdf_new_graft_map(ctx, destination)};
    return pdf_graft_mapped_object(ctx, map.get(), obj);
}
