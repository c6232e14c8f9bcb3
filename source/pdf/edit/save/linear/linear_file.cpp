// Writing a linearized file. Its first bytes hold offsets into the rest, so every object is encoded and measured before
// any is written. The few numbers whose own length matters get room for their widest form.
#include "pdf/edit/save/cross_reference.h"
#include "pdf/edit/save/frame.h"
#include "pdf/edit/save/linear/linear.h"

using pdf::Frame;

namespace {

// -2147483648 has eleven characters, one more than 2147483647, so a number measured with it has
// room for up to eleven digits.
constexpr int64_t widest_number = INT32_MIN;

/// Table F.1.
struct Parameters {
    int64_t file_length = widest_number;
    int64_t hint_offset = widest_number;
    int64_t hint_length = widest_number;
    int64_t first_page_num = widest_number;
    int64_t page_count = widest_number;
    int64_t first_row_offset = widest_number;
};

// Plans the file in memory and then writes it. make_frames encodes the objects, lay_out turns
// their sizes into offsets and builds the hint stream from these, and write puts everything out in
// file order, padding where a number came out shorter than the room kept for it. Frames and rows
// are both indexed by object number.
class LinearFile {
public:
    // With parameters_num 40 and hint_num 60, back_ is 1 to 39, front_ is 41 to 59, and there are
    // 61 frames and rows. The main table then has rows 0 to 39, and the first table 40 to 60.
    LinearFile(kx_context *ctx, pdf_write_state &state, const pdf::LinearOrder &order)
        : ctx_{ctx}, state_{state}, order_{order}, front_{order.parameters_num + 1, order.hint_num},
          back_{1, order.parameters_num}, frames_(ctx, order.hint_num + 1), rows_(ctx, order.hint_num + 1)
    {
    }

    void write()
    {
        make_frames();
        lay_out();
        pdf_save_fill_linear_dict(final_parameters()).write(ctx_, state_);
        // The dictionary was measured with its widest numbers. Line feeds make up the difference,
        // so that the table starts where the startxref at the end of the file points.
        pdf_save_pad(ctx_, state_, first_table_offset_);
        write_first_table(state_, main_table_offset_);
        write_objects({front_.first, order_.hint_num + 1});
        write_objects(back_);
        write_main_table(state_);
    }

private:
    pdf::XrefRows main_rows() const { return pdf::XrefRows{rows_}.first(order_.parameters_num); }
    pdf::XrefRows first_rows() const { return pdf::XrefRows{rows_}.subspan(order_.parameters_num); }

    void make_frames()
    {
        for (int num = 0; num < rows_.count(); ++num) {
            rows_[num] = num == 0 ? pdf::head_of_free_list : pdf::XrefRow{.num = num, .in_use = true};
            if (!front_.contains(num) && !back_.contains(num))
                continue;
            std::optional<Frame> &frame = frames_[num] = Frame::of_object(ctx_, state_, num, 0);
            // The row already says that the number is in use, and lay_out and write_objects use
            // the frame without a test, so an object with nothing to write becomes null.
            if (!frame)
                frame = Frame::of_null(ctx_, state_, num, 0);
            frame->shrink(ctx_);
        }
    }

    /// How many bytes `write` would write.
    int64_t measure(auto write) const
    {
        const auto discard = [](kx_context *, void *, const void *, size_t) {};
        const kx::Ref nowhere{ctx_, kx_new_output(ctx_, 0, nullptr, discard, nullptr, nullptr)};
        // A separate state counts the bytes, so that state_.position stays where it is.
        pdf_write_state trial{state_.doc, state_.options, nowhere.get()};
        write(trial);
        return trial.position;
    }

    void lay_out()
    {
        rows_[order_.parameters_num].offset = state_.position;
        first_table_offset_ = state_.position + pdf_save_fill_linear_dict({}).size();
        // Most rows have no offset yet, but an entry of a table takes 20 bytes whatever its
        // values, so the length is already right.
        int64_t offset =
            first_table_offset_ + measure([this](pdf_write_state &trial) { write_first_table(trial, widest_number); });

        kx::Vector<pdf::Extent> extents(ctx_, rows_.size());
        for (const pdf::NumberRange range : {front_, back_}) {
            for (int num = range.first; num < range.end; ++num) {
                rows_[num].offset = offset;
                offset += frames_[num]->size();
                extents[num] = {rows_[num].offset, offset};
            }
        }

        // The extents leave the hint stream out of account, so it can be made before its own
        // length is known.
        frames_.back() = pdf_save_hint_stream(extents);
        rows_.back().offset = extents[front_.end - 1].end;
        const int64_t hint_length = frames_.back()->size();
        // Objects behind the hint stream move by its length: if it has 300 bytes and starts at
        // 5000, the first of them goes from 5000 to 5300.
        for (int num = back_.first; num < back_.end; ++num)
            rows_[num].offset += hint_length;
        main_table_offset_ = offset + hint_length;
    }

    Frame pdf_save_hint_stream(std::span<const pdf::Extent> extents) const
    {
        pdf::EncodedStream stream{{ctx_, pdf_new_dict(ctx_, state_.doc, 0)}, {ctx_, kx_new_buffer(ctx_, 0)}};
        // These are offsets into the plain tables, so they are taken before encode_new_stream
        // replaces the data.
        const pdf::HintOffsets offsets = pdf_save_hint_tables(ctx_, stream.data.get(), order_, extents);
        pdf_dict_put_int(ctx_, stream.dict.get(), PDF_NAME(P), 0);
        pdf_dict_put_int(ctx_, stream.dict.get(), PDF_NAME(S), static_cast<int64_t>(offsets.shared_table));
        if (offsets.outline_table)
            pdf_dict_put_int(ctx_, stream.dict.get(), PDF_NAME(O), static_cast<int64_t>(*offsets.outline_table));
        stream = pdf::encode_new_stream(ctx_, state_, order_.hint_num, std::move(stream));
        return {ctx_, state_, order_.hint_num, 0, std::move(stream), nullptr};
    }

    Parameters final_parameters() const
    {
        // Needs the results of lay_out. Nothing follows the main table, so its offset and measured
        // length add up to the length of the file.
        return {
            .file_length = main_table_offset_ + measure([this](pdf_write_state &trial) { write_main_table(trial); }),
            .hint_offset = rows_.back().offset,
            .hint_length = frames_.back()->size(),
            .first_page_num = order_.pages[0].objects.first,
            .page_count = order_.pages.count(),
            .first_row_offset = main_table_offset_ + pdf::offset_of_first_row(main_rows()),
        };
    }

    Frame pdf_save_fill_linear_dict(const Parameters &parameters) const
    {
        const pdf::Obj dict{ctx_, pdf_new_dict(ctx_, state_.doc, 0)};
        pdf_dict_put_real(ctx_, dict.get(), PDF_NAME(Linearized), 1);
        pdf_dict_put_int(ctx_, dict.get(), PDF_NAME(L), parameters.file_length);
        pdf_obj *hints = pdf_dict_put_array(ctx_, dict.get(), PDF_NAME(H), 2);
        pdf_array_push_int(ctx_, hints, parameters.hint_offset);
        pdf_array_push_int(ctx_, hints, parameters.hint_length);
        pdf_dict_put_int(ctx_, dict.get(), PDF_NAME(O), parameters.first_page_num);
        pdf_dict_put_int(ctx_, dict.get(), PDF_NAME(E), parameters.hint_offset); // The first page ends there.
        pdf_dict_put_int(ctx_, dict.get(), PDF_NAME(N), parameters.page_count);
        pdf_dict_put_int(ctx_, dict.get(), PDF_NAME(T), parameters.first_row_offset);
        return {ctx_, state_, order_.parameters_num, 0, dict.get(), nullptr};
    }

    void write_first_table(pdf_write_state &target, int64_t main_table_offset) const
    {
        // Size counts the rows of both tables, though this one has only the upper numbers; Prev
        // leads to the others.
        const pdf::Obj trailer = pdf::new_trailer(ctx_, state_.doc, rows_.count());
        pdf::copy_document_keys(ctx_, pdf_trailer(ctx_, state_.doc), trailer.get());
        pdf_dict_put_int(ctx_, trailer.get(), PDF_NAME(Prev), main_table_offset);
        // Readers start from the end of the file, where the main table's startxref leads back to
        // this table, so the value here can be 0.
        pdf_save_xref_table(ctx_, target, first_rows(), trailer.get(), 0);
    }

    void write_main_table(pdf_write_state &target) const
    {
        const pdf::Obj trailer = pdf::new_trailer(ctx_, state_.doc, order_.parameters_num);
        pdf_save_xref_table(ctx_, target, main_rows(), trailer.get(), first_table_offset_);
    }

    void write_objects(pdf::NumberRange range)
    {
        for (int num = range.first; num < range.end; ++num) {
            // This fills the room left by a short Prev in the first table: 84210 takes five of the
            // eleven characters measured, so six line feeds precede the first object.
            pdf_save_pad(ctx_, state_, rows_[num].offset);
            frames_[num]->write(ctx_, state_);
        }
    }

    kx_context *ctx_;
    pdf_write_state &state_;
    const pdf::LinearOrder &order_;
    pdf::NumberRange front_; // The document's objects before the hint stream,
    pdf::NumberRange back_;  // and after it.
    kx::Vector<std::optional<Frame>> frames_;
    kx::Vector<pdf::XrefRow> rows_;
    int64_t first_table_offset_ = 0;
    int64_t main_table_offset_ = 0;
};

} // namespace

// The header must have been written, since offsets count on from state.position, and the order
// must have at least one page.
void pdf_save_linear_file(kx_context *ctx, pdf_write_state &state, const pdf::LinearOrder &order)
{
    LinearFile{ctx, state, order}.write();
}
