// The token loop: gathers operands, hands keywords to their operators, and decides what an error costs.
#include "pdf/content/interpret/interpreter.h"

#include "document/progress.h"
#include "kelvo/pdf/stream.h"
#include "kelvo/store.h"
#include "kelvo/strings.h"
#include "pdf/content/interpret/interp_state.h"
#include "pdf/content/interpret/saved_states.h"
#include "pdf/content/interpret/text_array.h"
#include "pdf/file/syntax/lexer.h"
#include "runtime/vector.h"

#include <cstring>

namespace {

constexpr int max_syntax_errors = 100;
constexpr int max_nested_runs = 64;
/// Room for the strings and spacings of a typical TJ array, which lives only until its operator has run.
constexpr int first_array_capacity = 32;
/// The room of a TJ array that is kept for the next one, 64 kB; a larger one is given back once its operator has run,
/// rather than held under the text that it showed until the stream ends.
constexpr size_t max_kept_array_items = 4096;
constexpr size_t max_kept_array_bytes = 65536;

class TokenLoop {
public:
    explicit TokenLoop(pdf_interp_state &interp)
        : ctx_{interp.ctx}, interp_{interp}, buf_{*interp.buf}, record_{interp.prog ? interp.prog : ctx_->run_progress},
          text_items_{ctx_}, text_bytes_{ctx_}
    {
    }

    void run()
    {
        if (kx_progress *prog = interp_.prog) {
            kx::set_count(prog->progress_max, -1);
            kx::set_count(prog->progress, 0);
        }
        for (;;) {
            const auto failure = kx::contain(ctx_, [&] {
                const kx::Defer clear_stack{[&] { interp_.pdf_clear_stack(); }};
                read_tokens();
            });
            if (!failure || !can_go_on_after(failure))
                return;
            interp_.reading = true;
        }
    }

private:
    bool can_go_on_after(const kx::Contained &error)
    {
        if (error.code() != KX_ERROR_SYNTAX)
            interp_.is_whole = false;
        if (error.code() == KX_ERROR_NOT_YET) {
            if (!interp_.tolerate_incomplete())
                error.rethrow();
            return !interp_.reading;
        }

        if (record_)
            kx::add_to_count(record_->errors);
        // The error that says so is all the message that the bound on saved states needs.
        if (error.code() == KX_ERROR_GENERIC && std::exchange(ctx_->content_states_full, false))
            return false;
        if (error.code() != KX_ERROR_SYNTAX)
            kx_warn(ctx_, "unrecoverable error; ignoring rest of page");
        else if (++syntax_errors_ < max_syntax_errors)
            return true;
        else
            kx_warn(ctx_, "too many syntax errors; ignoring rest of page");
        return false;
    }

    /// An abort looks like the end of the data of the stream that the run was given. A stream that the run reaches
    /// (a form, an appearance, a pattern, a glyph, a soft mask) counts in the run's record too, but stops with a throw:
    /// what it draws may be recorded and kept, as a glyph is, and must not be kept cut short.
    pdf_token next_token()
    {
        if (record_) {
            if (kx::abort_requested(*record_)) {
                interp_.is_whole = false;
                if (!interp_.prog)
                    kx_throw(ctx_, KX_ERROR_ABORT, "run stopped");
                return PDF_TOKEN_EOF;
            }
            kx::add_to_count(record_->progress);
        }
        return pdf_lex(ctx_, interp_.stream, &buf_);
    }

    void read_tokens()
    {
        while (take_token(next_token())) {
        }
    }

    /// Answers false at the end.
    bool take_token(pdf_token token)
    {
        switch (token) {
        case PDF_TOKEN_INT:
            push_number(static_cast<float>(buf_.i));
            return true;
        case PDF_TOKEN_REAL:
            push_number(buf_.f);
            return true;
        case PDF_TOKEN_KEYWORD:
            run_operator();
            return true;
        case PDF_TOKEN_NAME:
            push_name();
            return true;
        case PDF_TOKEN_STRING:
            push_string();
            return true;
        case PDF_TOKEN_OPEN_ARRAY:
            if (interp_.in_text)
                return read_text_array();
            set_object(pdf_parse_array(ctx_, interp_.doc, interp_.stream, &buf_));
            return true;
        case PDF_TOKEN_OPEN_DICT:
            set_object(pdf_parse_dict(ctx_, interp_.doc, interp_.stream, &buf_));
            return true;
        case PDF_TOKEN_EOF:
        case PDF_TOKEN_ENDSTREAM:
            return false;
        default:
            kx_throw(ctx_, KX_ERROR_SYNTAX, "syntax error in content stream");
        }
    }

    void run_operator()
    {
        const std::string_view keyword = pdf::token_text(buf_);
        const bool shows_text_array =
            interp_.has_text_array && keyword == "TJ" && pdf::takes_text_arrays(*interp_.proc);
        if (interp_.has_text_array && !shows_text_array)
            make_text_array_object();
        interp_.reading = false;
        if (shows_text_array)
            pdf::show_text_array(ctx_, interp_.proc, {text_items_, text_bytes_.data()});
        else
            pdf_process_keyword(interp_, keyword);
        interp_.reading = true;
        interp_.pdf_clear_stack();
        give_back_large_text_array();
    }

    void give_back_large_text_array()
    {
        if (text_items_.capacity() > max_kept_array_items)
            text_items_ = kx::Vector<pdf::TextArrayItem>{ctx_};
        if (text_bytes_.capacity() > max_kept_array_bytes)
            text_bytes_ = kx::Vector<char>{ctx_};
    }

    void set_object(pdf_obj *owned)
    {
        interp_.obj = pdf::Obj{ctx_, owned};
        interp_.has_text_array = false;
    }

    void push_number(float value)
    {
        if (interp_.top == pdf_operands::max_numbers)
            kx_throw(ctx_, KX_ERROR_SYNTAX, "stack overflow");
        interp_.stack[interp_.top++] = value;
    }

    void push_name()
    {
        if (interp_.name[0] == '\0')
            kx_strlcpy(interp_.name, buf_.scratch, sizeof interp_.name);
        else
            set_object(pdf_new_name(ctx_, buf_.scratch));
    }

    void push_string()
    {
        if (buf_.len > pdf_operands::text_size)
            return set_object(pdf_new_string(ctx_, buf_.scratch, buf_.len));
        std::memcpy(interp_.string, buf_.scratch, buf_.len);
        interp_.string_len = buf_.len;
    }

    /// Inside a text object an array holds only numbers and strings. They are kept as read, since TJ, which nearly
    /// always follows, needs no object for them. Answers false if the data ends in it.
    bool read_text_array()
    {
        set_object(nullptr);
        text_items_.clear();
        text_bytes_.clear();
        if (text_items_.capacity() == 0)
            text_items_.reserve(first_array_capacity);
        interp_.has_text_array = true;
        for (;;) {
            switch (next_token()) {
            case PDF_TOKEN_STRING:
                text_items_.push({.kind = pdf::TextArrayItem::is_string,
                                  .length = buf_.len,
                                  .integer = static_cast<int64_t>(text_bytes_.size())});
                text_bytes_.append({buf_.scratch, static_cast<size_t>(buf_.len)});
                break;
            case PDF_TOKEN_INT:
                text_items_.push({.kind = pdf::TextArrayItem::is_integer, .integer = buf_.i});
                break;
            case PDF_TOKEN_REAL:
                text_items_.push({.kind = pdf::TextArrayItem::is_real, .real = buf_.f});
                break;
            case PDF_TOKEN_CLOSE_ARRAY:
                return true;
            case PDF_TOKEN_EOF:
                return false;
            case PDF_TOKEN_KEYWORD:
                salvage_spacing_operator();
                [[fallthrough]];
            default:
                kx_throw(ctx_, KX_ERROR_SYNTAX, "syntax error in array");
            }
        }
    }

    /// The array object that the items read make, for an operator or a processor that wants one.
    void make_text_array_object()
    {
        pdf_obj *array = pdf_new_array(ctx_, interp_.doc, first_array_capacity);
        set_object(array);
        const pdf::TextArray items{text_items_, text_bytes_.data()};
        for (const pdf::TextArrayItem &item : items.items) {
            if (item.kind == pdf::TextArrayItem::is_string) {
                const std::string_view text = items.text(item);
                pdf_array_push_string(ctx_, array, text.data(), text.size());
            } else if (item.kind == pdf::TextArrayItem::is_integer) {
                pdf_array_push_int(ctx_, array, item.integer);
            } else {
                pdf_array_push_real(ctx_, array, item.real);
            }
        }
    }

    /// Some producers set the spacing in the middle of a TJ array. The array is lost, but later text needs the value.
    void salvage_spacing_operator()
    {
        const std::string_view keyword = pdf::token_text(buf_);
        if ((keyword != "Tw" && keyword != "Tc") || text_items_.empty() ||
            text_items_.back().kind == pdf::TextArrayItem::is_string)
            return;
        const float spacing = pdf::TextArray::number(text_items_.back());
        interp_.pdf_clear_stack();
        push_number(spacing);
        run_operator();
    }

    kx_context *ctx_;
    pdf_interp_state &interp_;
    pdf_lexbuf &buf_;
    kx_progress *record_; ///< That of the run, which may be null; either the stream's own or that of a run around it.
    int syntax_errors_ = 0;
    kx::Vector<pdf::TextArrayItem> text_items_;
    kx::Vector<char> text_bytes_; ///< Those of the strings of `text_items_`.
};

bool pdf_process_stream(kx_context *ctx, pdf_processor *proc, pdf_document *doc, pdf_obj *resources, kx_stream *stream,
                        kx_progress *progress)
{
    if (ctx->content_nesting == max_nested_runs)
        kx_throw(ctx, KX_ERROR_GENERIC, "content streams nested too deeply");
    const kx::ScopedValue nesting{ctx->content_nesting, ctx->content_nesting + 1};
    const kx::DepthGuard guard{ctx, "content streams"};
    // Streams look at this record while an operator reads them.
    const kx::ScopedValue watched{ctx->run_progress, progress ? progress : ctx->run_progress};

    // Set only between the throw that passes the bound and the token loop that catches it.
    ctx->content_states_full = false;

    pdf::LexBuffer buf{ctx};
    pdf_interp_state interp{{}, ctx, proc, doc, resources, stream, &buf, progress};
    TokenLoop{interp}.run();
    // A read error ends the data as if it were the end of the stream, but what follows it is lost.
    if (stream->error)
        interp.is_whole = false;
    for (; interp.q_depth > 0; --interp.q_depth)
        interp.call(proc->op_Q);
    interp.call(proc->op_END);
    return interp.is_whole;
}

} // namespace

void pdf::make_room_for_saved_state(kx_context *ctx, size_t held, size_t size)
{
    if (held <= most_saved_state_bytes && size <= most_saved_state_bytes - held)
        return;
    ctx->content_states_full = true;
    kx_throw(ctx, KX_ERROR_GENERIC, "saved graphics states need more than %zu MB; ignoring the rest of the stream",
             most_saved_state_bytes >> 20);
}

bool pdf::process_contents(kx_context *ctx, pdf_processor *proc, pdf_document *doc, pdf_obj *resources,
                           pdf_obj *contents, kx_progress *progress)
{
    if (!contents)
        return true;
    kx_defer_reap_start(ctx);
    const kx::Defer reap{[&] { kx_defer_reap_end(ctx); }};
    // A stream whose filters cannot be set up costs only itself: the page's other streams and annotations still draw.
    kx::Ref<kx_stream> stream;
    const auto open_stream = [&] { stream = {ctx, pdf_open_contents_stream(ctx, doc, contents)}; };
    if (kx::contain_damage(ctx, open_stream, "ignoring content stream that cannot be opened: %s", kx::what_failed)) {
        if (progress)
            kx::add_to_count(progress->errors);
        return false;
    }
    return pdf_process_stream(ctx, proc, doc, resources, stream.get(), progress);
}

void pdf_process_contents(kx_context *ctx, pdf_processor *proc, pdf_document *doc, pdf_obj *resources,
                          pdf_obj *contents, kx_progress *progress)
{
    pdf::process_contents(ctx, proc, doc, resources, contents, progress);
}

void pdf_process_glyph(kx_context *ctx, pdf_processor *proc, pdf_document *doc, pdf_obj *resources, kx_buffer *contents)
{
    if (!contents)
        return;
    const kx::Ref stream{ctx, kx_open_buffer(ctx, contents)};
    pdf_process_stream(ctx, proc, doc, resources, stream.get(), nullptr);
}
