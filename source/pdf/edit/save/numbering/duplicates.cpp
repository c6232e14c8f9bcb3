// Merging equal objects. Sorting by hash values leaves only likely matches to be compared.
#include "kelvo/pdf/stream.h"
#include "pdf/edit/save/numbering/graph.h"
#include "pdf/file/syntax/printer.h"
#include "runtime/buffer.h"

namespace {

// The members are declared in sorting order: kind, then hash, then number. Candidates that may be
// equal thus lie side by side, with the lowest number first.
struct Candidate {
    bool is_stream;
    size_t hash;
    int num;

    auto operator<=>(const Candidate &) const = default;
};

using Candidates = std::span<Candidate>;

/// Sorts, and calls `visit` with each run of two or more that have the same hash value.
void for_each_bucket(Candidates candidates, auto visit)
{
    std::ranges::sort(candidates);
    while (!candidates.empty()) {
        const Candidate first = candidates.front();
        const auto differs = [=](Candidate other) {
            return other.hash != first.hash || other.is_stream != first.is_stream;
        };
        // The first candidate does not differ from itself, so a run has at least one member and
        // the loop always advances.
        const size_t size = std::ranges::find_if(candidates, differs) - candidates.begin();
        if (size > 1)
            visit(candidates.first(size));
        // Only the size of the run counts here: the visitor for streams rehashes and reorders the
        // run it is given.
        candidates = candidates.subspan(size);
    }
}

class Merger {
public:
    Merger(kx_context *ctx, pdf_document *doc, pdf::Numbering &numbering) : ctx_{ctx}, doc_{doc}, numbering_{numbering}
    {
    }

    void merge(bool streams_too)
    {
        kx::Vector<Candidate> candidates = list_candidates(streams_too);
        for_each_bucket(candidates, [&](Candidates bucket) {
            if (!bucket.front().is_stream)
                return merge_equal(bucket);
            // Up to here the hash covers a stream's dictionary alone. Data is loaded only for
            // streams that agree in that, and the second pass sorts the same bucket by the hash of
            // the data.
            for (Candidate &stream : bucket)
                stream.hash = kx::hash_bytes(kx::bytes_of(data_of(stream.num).get()));
            for_each_bucket(bucket, [&](Candidates same_data) { merge_equal(same_data); });
        });
    }

private:
    pdf_obj *value_of(int num) const { return pdf_cache_object(ctx_, doc_, num)->obj; }
    kx::Ref<kx_buffer> data_of(int num) const { return {ctx_, pdf_load_raw_stream_number(ctx_, doc_, num)}; }

    /// Two pages, or two layers, are different things however alike they look.
    bool has_identity(pdf_obj *value) const
    {
        const int type = pdf::name_index(ctx_, pdf_dict_get(ctx_, value, PDF_NAME(Type)));
        return type == PDF_NAME_Page || type == PDF_NAME_OCG;
    }

    kx::Vector<Candidate> list_candidates(bool streams_too) const
    {
        kx::Vector<Candidate> candidates{ctx_};
        const kx::Ref text{ctx_, kx_new_buffer(ctx_, 0)};
        // The values are read as object numbers, so each kept object must still stand under its
        // own number.
        for (const int num : numbering_) {
            if (num == 0 || has_identity(value_of(num)))
                continue;
            const bool is_stream = pdf_obj_num_is_stream(ctx_, doc_, num);
            if (is_stream && !streams_too)
                continue;
            text->len = 0;
            pdf::append_obj(ctx_, text.get(), value_of(num), true);
            candidates.push({is_stream, kx::hash_bytes(kx::bytes_of(text.get())), num});
        }
        return candidates;
    }

    /// The bucket is in the order of its numbers. Barring a clash of hash values, one round takes all of it.
    void merge_equal(Candidates bucket)
    {
        // Say a bucket holds 4, 9 and 12, and only 4 and 12 are equal. The first round gives 12
        // the number 4, and the second passes over 12 as merged, so 9 stays.
        for (; bucket.size() > 1; bucket = bucket.subspan(1)) {
            if (is_unmerged(bucket.front()))
                merge_into(bucket.front(), bucket.subspan(1));
        }
    }

    bool is_unmerged(Candidate candidate) const { return numbering_[candidate.num] == candidate.num; }

    // The survivor stands under its own number and is lower than the others, so a merged number
    // leads to it in one step. pdf_save_compact counts on both.
    void merge_into(Candidate survivor, Candidates others)
    {
        // Stays empty for anything but a stream, and then equal values are enough to merge.
        const kx::Ref data = survivor.is_stream ? data_of(survivor.num) : kx::Ref<kx_buffer>{};
        for (const Candidate other : others) {
            if (!is_unmerged(other) || pdf_objcmp(ctx_, value_of(survivor.num), value_of(other.num)) != 0)
                continue;
            if (!data || kx::text_of(data.get()) == kx::text_of(data_of(other.num).get()))
                numbering_[other.num] = survivor.num;
        }
    }

    kx_context *ctx_;
    pdf_document *doc_;
    pdf::Numbering &numbering_;
};

} // namespace

void pdf_save_merge_duplicates(kx_context *ctx, pdf_document *doc, pdf::Numbering &numbering, bool streams_too)
{
    Merger{ctx, doc, numbering}.merge(streams_too);
}
