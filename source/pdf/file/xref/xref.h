// The cross-reference sections of a document.
//
// Section 0 is the newest. Sections made in memory for edits come first, then those read from the file.
#pragma once

#include "kelvo/pdf/xref.h"
#include "runtime/vector.h"

namespace pdf {

/// A number that is freed with this generation is not used again. Object 0 always has it.
inline constexpr unsigned short last_generation = 65535;

} // namespace pdf

/// A signature field that is to be signed at the next save. The saver fills in the positions in the written file.
struct pdf_unsaved_signature {
    pdf_obj *field;
    pdf_digest_signer *signer;
    int64_t byte_range_start, byte_range_end;
    int64_t contents_start, contents_end;
};

/// The entries of a run of numbers. Runs are aligned and of one length, so that a section costs memory only for the
/// numbers that it mentions, and an entry stays where it is for as long as its section exists.
struct pdf_xref_subsection {
    static constexpr int length = 64;

    int first;
    pdf_xref_entry *entries;
};

struct pdf_xref_section {
    int object_count;                           // One more than the highest number that it covers.
    kx::Array<pdf_xref_subsection> subsections; // In order of their numbers.
    pdf_obj *trailer;
    pdf_obj *pre_repair_trailer;
    kx::Array<pdf_unsaved_signature> unsaved_signatures;
    int64_t end_offset; // Where it ended in the file saved last.

    /// The entry when the section describes the number, else null.
    pdf_xref_entry *find(int num) const;

    /// Calls `visit(num, entry)` for each number that the section describes, in order. It must add none.
    void for_each_entry(auto visit) const
    {
        for (const pdf_xref_subsection &subsection : subsections) {
            for (int i = 0; i < pdf_xref_subsection::length; ++i) {
                if (subsection.entries[i].type != PDF_XREF_UNSET)
                    visit(subsection.first + i, subsection.entries[i]);
            }
        }
    }

    /// Drops the fields and signers of the unsaved signatures and empties their list.
    void drop_unsaved_signatures(kx_context *ctx);
};

/// The entry in effect, or null when no section describes the number. Unlike pdf_get_xref_entry it changes nothing.
pdf_xref_entry *pdf_find_xref_entry(pdf_document *doc, int num);

/// The numbers that some section describes, in order. Far fewer than the object count in a sparse file.
kx::Vector<int> pdf_xref_described_numbers(kx_context *ctx, pdf_document *doc);

/// Makes a section, and so the document, cover at least the numbers below `count`. Their entries are made on demand.
void pdf_xref_solidify_section(kx_context *ctx, pdf_document *doc, int section, int count);

/// Puts a new section in front, unless there is one that can take more edits or no_new_increments is set.
void pdf_xref_begin_incremental(kx_context *ctx, pdf_document *doc);

/// The entry of a number in the section that edits go into; unset when it is new there.
pdf_xref_entry *pdf_xref_incremental_entry(kx_context *ctx, pdf_document *doc, int num);

/// Records that something inside the object `num` is about to change: under the dictionary key `key`, when given.
void pdf_xref_note_edit(kx_context *ctx, pdf_document *doc, int num, pdf_obj *key);

/// Notes for every number the newest section that describes it, so that look-ups can start there.
void pdf_xref_build_index(pdf_document *doc);

/// Frees the sections from index `first` on.
void pdf_xref_free_sections(kx_context *ctx, kx::Array<pdf_xref_section> &sections, size_t first = 0);

/// Takes over an object that has left the cache, and keeps it as long as the document: callers may have borrowed it.
void pdf_add_orphan(kx_context *ctx, pdf_document *doc, pdf_obj *obj);
