// Finding the objects that the trailer leads to.
#include "kelvo/pdf/stream.h"
#include "pdf/edit/save/numbering/graph.h"
#include "runtime/error.h"

namespace {

class Marker {
public:
    Marker(kx_context *ctx, const pdf_write_state &state)
        : ctx_{ctx}, state_{state}, doc_{state.doc}, numbering_{ctx}, missing_{ctx}, pending_{ctx}
    {
    }

    pdf::Numbering mark_from(pdf_obj *root)
    {
        pending_.push(kx::share(ctx_, root));
        while (!pending_.empty())
            scan(pending_.pop().get());
        numbering_.resize(doc_->xref_bound());
        return std::move(numbering_);
    }

private:
    void scan(pdf_obj *container)
    {
        if (auto *array = pdf::as<pdf_obj_array>(container)) {
            for (int i = 0; i < array->items.count(); ++i) {
                if (!reach(array->items[i]))
                    pdf_array_put(ctx_, array, i, PDF_OBJ_NULL);
            }
        } else if (auto *dict = pdf::as<pdf_obj_dict>(container)) {
            for (int i = 0; i < dict->entries.count(); ++i) {
                if (!reach(dict->entries[i].value))
                    pdf_dict_clear_val(ctx_, dict, i);
            }
        }
    }

    /// Answers false for a reference to nothing.
    bool reach(pdf_obj *value)
    {
        if (const auto *ref = pdf::as<pdf_obj_ref>(value))
            return pdf_save_mark_ref(ref->num);
        if (pdf::as_container(value))
            pending_.push(kx::share(ctx_, value));
        return true;
    }

    bool pdf_save_mark_ref(int num)
    {
        if (num > 0 && num < numbering_.count() && numbering_[num] != 0)
            return true;
        pdf_obj *value = load(num);
        if (!value || !ends_in_object(value))
            return false;
        numbering_.resize(std::max(numbering_.count(), doc_->xref_bound()));
        numbering_[num] = num;
        const pdf::Obj held = kx::share(ctx_, value);
        inline_length(num, value);
        return reach(value);
    }

    /// An object may be no more than a reference to another, and that again.
    bool ends_in_object(pdf_obj *value)
    {
        constexpr int most_indirections = 8;
        for (int step = 0; const auto *ref = pdf::as<pdf_obj_ref>(value); ++step)
            value = step < most_indirections ? load(ref->num) : nullptr;
        return value != nullptr;
    }

    /// A number that no section describes is null, as a free one is (ISO 32000-1, 7.3.10): nothing is lost by writing
    /// null for it. Unlike resolving, this does not take a lack of memory for a missing object. An object that is there
    /// but cannot be read would be lost, so that fails the save unless it is to go on.
    pdf_obj *load(int num)
    {
        if (!doc_->has_object_number(num) || missing_.contains(num) || !is_described(num))
            return nullptr;
        pdf_obj *value = nullptr;
        const auto cache = [&] { value = pdf_cache_object(ctx_, doc_, num)->obj; };
        if (!state_.options.continue_on_error)
            cache();
        else if (kx::contain_damage(ctx_, cache, "%s", kx::what_failed))
            state_.count_error();
        if (!value)
            missing_.insert(num);
        return value;
    }

    bool is_described(int num) const { return pdf_find_xref_entry(doc_, num) || num < doc_->repaired_count; }

    void inline_length(int num, pdf_obj *value)
    {
        pdf_obj *length = pdf_dict_get(ctx_, pdf::as<pdf_obj_dict>(value), PDF_NAME(Length));
        if (pdf_is_indirect(ctx_, length) && pdf_obj_num_is_stream(ctx_, doc_, num) && ends_in_object(length))
            pdf_dict_put_int(ctx_, value, PDF_NAME(Length), pdf_to_int64(ctx_, length));
    }

    kx_context *ctx_;
    const pdf_write_state &state_;
    pdf_document *doc_;
    pdf::Numbering numbering_;
    kx::Set<int> missing_;
    kx::Vector<pdf::Obj> pending_; // Containers whose items are still to be looked at.
};

} // namespace

pdf::Numbering pdf_save_mark_reachable(kx_context *ctx, const pdf_write_state &state)
{
    pdf_document *doc = state.doc;
    const bool was_repaired = doc->repaired_once;
    pdf::Numbering numbering = Marker{ctx, state}.mark_from(pdf_trailer(ctx, doc));
    // A repair on the way has replaced objects that were marked already.
    return doc->repaired_once == was_repaired ? std::move(numbering) : pdf_save_mark_reachable(ctx, state);
}
