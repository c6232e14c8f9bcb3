// The hint tables of a linearized file (ISO 32000-1, F.4).
#include "kelvo/pdf/stream.h"
#include "pdf/file/reader/linearization.h"

namespace {

constexpr int widest_field = 32;
constexpr size_t signature_size = 16;

class HintReader {
public:
    HintReader(kx_context *ctx, pdf_document *doc, kx_buffer *data)
        : ctx_{ctx}, doc_{doc}, file_{*doc->linearization}, hints_{file_.hints}, data_{ctx, kx_open_buffer(ctx, data)},
          page_offsets_{ctx}
    {
    }

    void read(int shared_table_offset)
    {
        hints_.offsets.resize(ctx_, doc_->xref_bound());
        read_page_table();
        kx_seek(ctx_, data_.get(), shared_table_offset, SEEK_SET);
        align();
        read_shared_table();

        // Last, because the first page's object begins a shared group as well.
        for (size_t page = 0; page < page_offsets_.size(); ++page)
            hints_.set_offset(hints_.page_objects[page], page_offsets_[page]);
    }

private:
    [[noreturn]] void fail(const char *what) const
    {
        kx_throw(ctx_, KX_ERROR_GENERIC, "malformed hint stream (%s)", what);
    }

    int64_t field(int width) { return width == 0 ? 0 : kx_stream_read_bits(ctx_, data_.get(), width); }
    void align() { kx_stream_align_bits(ctx_, data_.get()); }
    void skip_bytes(size_t count) { kx_skip(ctx_, data_.get(), count); }

    int width_field()
    {
        const int64_t width = field(16);
        if (width > widest_field)
            fail("field width");
        return static_cast<int>(width);
    }

    int checked_count(int64_t count) const
    {
        if (count > doc_->stream_length)
            fail("count");
        return static_cast<int>(count);
    }

    /// The tables describe the file as it would be without the hint stream.
    int64_t location_field()
    {
        const int64_t location = field(32);
        return location >= file_.hint_offset ? location + file_.hint_length : location;
    }

    int64_t end_of(int64_t start, int64_t length) const
    {
        const int64_t end = kx::wrapping_add(start, length);
        return start <= file_.hint_offset && file_.hint_offset < end ? kx::wrapping_add(end, file_.hint_length) : end;
    }

    /// Tables F.3 and F.4.
    void read_page_table()
    {
        const int64_t least_objects = field(32);
        const int64_t first_page_offset = location_field();
        const int object_count_width = width_field();
        const int64_t least_length = field(32);
        const int length_width = width_field();
        skip_bytes(12); // About content streams.
        const int reference_count_width = width_field();
        const int reference_width = width_field();
        skip_bytes(4); // About positions within content streams.

        read_page_objects(least_objects, object_count_width);
        int64_t offset = first_page_offset;
        for (int page = 0; page < file_.page_refs.count(); ++page)
            offset = end_of(page_offsets_.push(offset), least_length + field(length_width));
        align();
        read_shared_references(reference_count_width, reference_width);
    }

    /// The objects of the first page are numbered last, and those of the second from 1.
    void read_page_objects(int64_t least_objects, int width)
    {
        hints_.page_objects.push(ctx_, file_.first_page_num);
        field(width);
        for (int64_t num = 1; hints_.page_objects.size() < file_.page_refs.size(); num += least_objects + field(width))
            hints_.page_objects.push(ctx_, kx::saturate<int>(num));
        align();
    }

    void read_shared_references(int count_width, int reference_width)
    {
        int total = 0;
        for (int page = 0; page < file_.page_refs.count(); ++page)
            total = checked_count(total + field(count_width));
        align();
        for (int i = 0; i < total; ++i)
            highest_group_used_ = std::max(highest_group_used_, field(reference_width));
    }

    /// Tables F.5 and F.6. The groups in the first page come first, then those of the shared objects section.
    void read_shared_table()
    {
        const int64_t section_first_num = field(32);
        const int64_t section_offset = location_field();
        const int first_page_groups = checked_count(field(32));
        const int group_count = checked_count(field(32));
        const int object_count_width = width_field();
        const int64_t least_length = field(32);
        const int length_width = width_field();
        if (first_page_groups > group_count)
            fail("groups");
        if (highest_group_used_ >= group_count)
            fail("shared refs");

        kx::Vector<int64_t> group_offsets{ctx_};
        int64_t offset = page_offsets_[0];
        for (int group = 0; group < group_count; ++group) {
            group_offsets.push(group == first_page_groups ? section_offset : offset);
            offset = end_of(group_offsets.back(), least_length + field(length_width));
        }
        align();
        skip_signatures(group_count);

        int64_t num = file_.first_page_num;
        for (int group = 0; group < group_count; ++group) {
            if (group == first_page_groups)
                num = section_first_num;
            hints_.set_offset(num, group_offsets[group]);
            num = kx::wrapping_add(num, field(object_count_width) + 1);
        }
    }

    void skip_signatures(int group_count)
    {
        int signatures = 0;
        for (int group = 0; group < group_count; ++group)
            signatures += static_cast<int>(field(1));
        align();
        skip_bytes(kx::size_product(ctx_, signatures, signature_size));
    }

    kx_context *ctx_;
    pdf_document *doc_;
    pdf_linearization &file_;
    pdf_hints &hints_;
    kx::Ref<kx_stream> data_;
    kx::Vector<int64_t> page_offsets_;
    int64_t highest_group_used_ = -1;
};

} // namespace

void pdf_read_hint_tables(kx_context *ctx, pdf_document *doc, int num)
{
    const kx::Ref data{ctx, pdf_load_stream_number(ctx, doc, num)};
    const pdf::Obj dict{ctx, pdf_load_object(ctx, doc, num)};
    if (!pdf_is_dict(ctx, dict.get()))
        kx_throw(ctx, KX_ERROR_GENERIC, "malformed hint object");
    HintReader{ctx, doc, data.get()}.read(pdf_dict_get_int(ctx, dict.get(), PDF_NAME(S)));
}
