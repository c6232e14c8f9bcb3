// The options of a save, and the steps that every kind of save goes through.
#include "document/options.h"
#include "kelvo/pdf/page_tree.h"
#include "kelvo/pdf/rewrite.h"
#include "kelvo/pdf/signature.h"
#include "kelvo/strings.h"
#include "pdf/edit/save/full_save.h"
#include "pdf/edit/save/incremental_save.h"
#include "pdf/edit/save/signatures.h"
#include "pdf/file/crypt/crypt.h"
#include "pdf/file/page/annot.h"
#include "pdf/file/reader/linearization.h"
#include "runtime/error.h"
#include "runtime/io/output.h"
#include "runtime/io/stream.h"
#include "support/function_ref.h"

namespace {

int parse_garbage_level(const char *args)
{
    constexpr std::string_view level_names[] = {"no", "yes", "compact", "deduplicate"};
    const std::string_view value = kx::find_option(args, "garbage").value_or("no");
    const auto *named = std::ranges::find(level_names, value);
    return named != std::end(level_names) ? static_cast<int>(named - level_names) : kx_atoi(value.data());
}

pdf_write_state pdf_save_init_state(pdf_document *doc, const pdf_write_options *opts)
{
    return {doc, opts ? *opts : pdf_write_options{}};
}

/// Objects that have not arrived, or cannot be decrypted, would be lost.
void require_readable(kx_context *ctx, pdf_document *doc)
{
    if (doc->crypt && !doc->crypt->authenticated)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot save an encrypted document without its password");
    if (doc->is_arriving() && doc->linearization)
        pdf_progressive_advance(ctx, doc, 0);
    if (doc->is_arriving())
        kx_throw(ctx, KX_ERROR_NOT_YET, "cannot save a document that is still arriving");
}

/// Another program that has written the file since the document read it would have the save take some objects or
/// stream data from what it wrote, or find the cross-reference broken and repair it halfway through the save.
void require_unchanged_source(kx_context *ctx, pdf_document *doc)
{
    if (kx::file_has_changed(ctx, doc->file))
        kx_throw(ctx, KX_ERROR_GENERIC, "'%s' changed since it was opened", kx::opened_file(doc->file)->name);
}

/// Whether a name leads to the file that the document reads, under whatever name and through whatever links.
bool is_source_file(pdf_document *doc, const char *filename)
{
    const kx::OpenedFile *source = kx::opened_file(doc->file);
    const std::optional<kx::os::FileIdentity> target = source ? kx::os::identify(filename) : std::nullopt;
    return target && target->is_same_file(source->identity);
}

/// A page tree's Count may claim more pages than its kids hold.
int count_held_pages(kx_context *ctx, pdf_document *doc)
{
    const bool was_loaded = !doc->page_map.empty();
    pdf_load_page_tree(ctx, doc);
    const int held = static_cast<int>(doc->page_map.size());
    if (!was_loaded)
        pdf_drop_page_tree(ctx, doc);
    return std::min(held, pdf_count_pages(ctx, doc));
}

void rewrite_contents(kx_context *ctx, pdf_document *doc, const pdf_write_options &options)
{
    const int page_count = count_held_pages(ctx, doc);
    for (int number = 0; number < page_count; ++number) {
        const kx::Ref page{ctx, pdf_load_page(ctx, doc, number)};
        pdf_clean_page_contents(ctx, doc, page.get(), nullptr, nullptr, nullptr, options.sanitize, options.ascii);
        for (pdf_annot *annot = pdf_first_annot(ctx, page.get()); annot; annot = pdf_next_annot(ctx, annot))
            pdf_clean_annot_contents(ctx, doc, annot, nullptr, nullptr, nullptr, options.sanitize, options.ascii);
    }
}

/// Leaves the document's edits frozen, so that the save's own do not count as changes still to be saved.
void pdf_save_prepare(kx_context *ctx, const pdf_write_state &state)
{
    // Rewritten pages must enter the incremental section like any other change.
    state.doc->edits_frozen = !state.options.incremental;
    if (state.options.clean || state.options.sanitize)
        rewrite_contents(ctx, state.doc, state.options);
    state.doc->edits_frozen = true;
    pdf_save_presize_byte_ranges(ctx, state);
}

/// `open_output` is called as late as possible, and not at all when there is nothing to write.
void pdf_save_run(kx_context *ctx, pdf_write_state &state, kx::FunctionRef<kx_output *()> open_output)
{
    pdf_document *doc = state.doc;
    require_unchanged_source(ctx, doc);
    pdf_save_check_signatures(ctx, state);
    require_readable(ctx, doc);
    pdf_save_warn_of_signatures(ctx, state);
    const kx::Defer thaw{[=] { doc->edits_frozen = false; }};
    pdf_save_prepare(ctx, state);

    if (!state.options.incremental) {
        // This may write over the file that the document was read from, whose bytes later incremental saves must find.
        if (doc->file && !doc->repaired_once && !doc->renumbered && !state.renumbers())
            pdf::saved_bytes(ctx, doc);
        pdf::FullSave save{ctx, state};
        state.out = open_output();
        state.position = state.out->tell ? kx_tell_output(ctx, state.out) : 0;
        save.write();
        kx_flush_output(ctx, state.out);
    } else if (doc->incremental_count > 0) {
        state.out = open_output();
        pdf::save_incrementally(ctx, state);
    } else {
        return;
    }

    for (pdf_xref_section &section : doc->sections)
        section.drop_unsaved_signatures(ctx);
    doc->dirty = false;
}

} // namespace

pdf_write_options *pdf_parse_write_options(kx_context *ctx, pdf_write_options *opts, const char *args)
{
    kx::warn_of_strange_options(ctx, args, {kx::write_option_keys});
    *opts = {
        .incremental = kx::is_option_on(args, "incremental"),
        .pretty = kx::is_option_on(args, "pretty"),
        .ascii = kx::is_option_on(args, "ascii"),
        .compress = kx::is_option_on(args, "compress"),
        .compress_images = kx::is_option_on(args, "compress-images"),
        .compress_fonts = kx::is_option_on(args, "compress-fonts"),
        .decompress = kx::is_option_on(args, "decompress"),
        .garbage = parse_garbage_level(args),
        .linearize = kx::is_option_on(args, "linearize"),
        .clean = kx::is_option_on(args, "clean"),
        .sanitize = kx::is_option_on(args, "sanitize"),
        .continue_on_error = kx::is_option_on(args, "continue-on-error"),
    };
    return opts;
}

int pdf_can_be_saved_incrementally(kx_context *, pdf_document *doc)
{
    return !doc->repaired_once && !doc->renumbered && !doc->crypt && !(doc->saw_xref_stream && doc->saw_classic_table);
}

void pdf_write_document(kx_context *ctx, pdf_document *doc, kx_output *out, const pdf_write_options *opts)
{
    if (!doc)
        return;
    pdf_write_state state = pdf_save_init_state(doc, opts);
    if (state.options.incremental)
        pdf::check_incremental_save(ctx, state);
    if (pdf_has_unsaved_sigs(ctx, doc) && !out->as_stream)
        kx_throw(ctx, KX_ERROR_GENERIC,
                 "Can't write pdf that has unsaved sigs to a kx_output unless it supports kx_stream_from_output!");
    pdf_save_run(ctx, state, [=] { return out; });
}

void pdf_save_document(kx_context *ctx, pdf_document *doc, const char *filename, const pdf_write_options *opts)
{
    if (!doc)
        return;
    pdf_write_state state = pdf_save_init_state(doc, opts);
    state.filename = filename;
    if (state.options.incremental)
        pdf::check_incremental_save(ctx, state);

    // Appending to the document's own file changes none of the bytes that it reads, but the file's size and time.
    // Writing over it in full, in place or not, takes the document off it first, onto a copy of what it holds.
    const bool is_own_file = is_source_file(doc, filename);
    bool appends_to_own_file = false;
    kx::Defer note_own_append{[&] {
        if (appends_to_own_file)
            kx::attempt_cleanup(ctx, [&] { kx::note_file_state(ctx, doc->file); });
    }};
    kx::Ref<kx_output> file;
    kx::Defer abandon_on_error{[&] { kx::abandon(file.get()); }};
    pdf_save_run(ctx, state, [&] {
        if (is_own_file && !state.options.incremental)
            kx::detach_from_file(ctx, doc->file);
        file = {ctx, kx_new_output_with_path(ctx, filename, state.options.incremental)};
        appends_to_own_file = is_own_file && state.options.incremental;
        return file.get();
    });
    kx_close_output(ctx, file.get());
    abandon_on_error.dismiss();
}
