#include "runtime/archive/zip_writer.h"

#include "runtime/archive/zip_format.h"
#include "runtime/buffer.h"
#include "runtime/io/output.h"
#include "runtime/memory.h"
#include "runtime/refs.h"
#include "support/scope.h"

#include <zlib.h>

struct kx_zip_writer {
    kx_output *output;
    kx_buffer *directory;
    int count;
    bool closed;
    bool last_call_failed; // It threw, which said what was lost: dropping the writer then need not say it again.
};

namespace {

namespace zip = kx::zip;

constexpr int version_needed = 20;
constexpr std::string_view archive_comment = "Kelvo";

void append16(kx_context *ctx, kx_buffer *record, std::initializer_list<size_t> fields)
{
    for (const size_t field : fields)
        kx_append_int16_le(ctx, record, static_cast<int>(field));
}

void append32(kx_context *ctx, kx_buffer *record, std::initializer_list<uint64_t> fields)
{
    for (const uint64_t field : fields)
        kx_append_int32_le(ctx, record, static_cast<int>(field));
}

void require_fit(kx_context *ctx, bool fits)
{
    if (!fits)
        kx_throw(ctx, KX_ERROR_GENERIC, "zip archive is too large");
}

/// The fields that a local header and a directory entry have in common.
kx::Ref<kx_buffer> describe_entry(kx_context *ctx, std::string_view name, kx::Bytes data)
{
    kx::Ref fields{ctx, kx_new_buffer(ctx, 0)};
    append16(ctx, fields.get(), {version_needed, /* flags */ 0, zip::method_stored, /* time */ 0, /* date */ 0});
    append32(ctx, fields.get(), {crc32_z(0, data.data(), data.size()), data.size(), data.size()});
    append16(ctx, fields.get(), {name.size(), /* extra length */ 0});
    return fields;
}

kx::Ref<kx_buffer> directory_entry(kx_context *ctx, std::string_view name, kx_buffer *fields, uint64_t offset)
{
    kx::Ref entry{ctx, kx_new_buffer(ctx, 0)};
    append32(ctx, entry.get(), {zip::directory_entry_signature});
    append16(ctx, entry.get(), {/* version made by */ 0});
    kx_append_buffer(ctx, entry.get(), fields);
    append16(ctx, entry.get(), {/* comment length */ 0, /* disk */ 0, /* internal attributes */ 0});
    append32(ctx, entry.get(), {/* external attributes */ 0, offset});
    kx::append(ctx, entry.get(), name);
    return entry;
}

} // namespace

void kx::abandon(kx_zip_writer *writer)
{
    if (writer)
        writer->last_call_failed = true;
}

kx_zip_writer *kx_new_zip_writer(kx_context *ctx, const char *filename)
{
    kx::Ref directory{ctx, kx_new_buffer(ctx, 0)};
    auto writer = kx::make_owned<kx_zip_writer>(ctx);
    writer->output = kx_new_output_with_path(ctx, filename, false);
    writer->directory = directory.release();
    return writer.release();
}

void kx_write_zip_entry(kx_context *ctx, kx_zip_writer *writer, const char *name, kx_buffer *buffer, int)
{
    kx::Defer fail_on_error{[&] { writer->last_call_failed = true; }};
    const kx::Bytes data = kx::bytes_of(buffer);
    const uint64_t offset = kx_tell_output(ctx, writer->output);
    require_fit(ctx, writer->count + 1 < zip::escape16 && std::strlen(name) <= zip::escape16);
    require_fit(ctx, data.size() < zip::escape32 && offset < zip::escape32);

    const auto fields = describe_entry(ctx, name, data);
    kx_write_int32_le(ctx, writer->output, zip::local_header_signature);
    kx_write_data(ctx, writer->output, fields->data, fields->len);
    kx_write_string(ctx, writer->output, name);
    kx_write_data(ctx, writer->output, data.data(), data.size());

    kx_append_buffer(ctx, writer->directory, directory_entry(ctx, name, fields.get(), offset).get());
    ++writer->count;
    writer->last_call_failed = false;
    fail_on_error.dismiss();
}

void kx_close_zip_writer(kx_context *ctx, kx_zip_writer *writer)
{
    kx::Defer fail_on_error{[&] { writer->last_call_failed = true; }};
    const uint64_t offset = kx_tell_output(ctx, writer->output);
    const size_t count = writer->count;
    require_fit(ctx, offset < zip::escape32 && writer->directory->len < zip::escape32);

    const kx::Ref end{ctx, kx_new_buffer(ctx, 0)};
    append32(ctx, end.get(), {zip::end_record_signature});
    append16(ctx, end.get(), {/* this disk */ 0, /* the directory's disk */ 0, count, count});
    append32(ctx, end.get(), {writer->directory->len, offset});
    append16(ctx, end.get(), {archive_comment.size()});
    kx::append(ctx, end.get(), archive_comment);

    kx_write_data(ctx, writer->output, writer->directory->data, writer->directory->len);
    kx_write_data(ctx, writer->output, end->data, end->len);
    kx_close_output(ctx, writer->output);
    writer->closed = true;
    fail_on_error.dismiss();
}

void kx_drop_zip_writer(kx_context *ctx, kx_zip_writer *writer)
{
    if (!writer)
        return;
    if (writer->last_call_failed)
        kx::abandon(writer->output);
    else if (!writer->closed)
        kx_warn(ctx, "dropping unclosed zip writer");
    kx_drop_output(ctx, writer->output);
    kx_drop_buffer(ctx, writer->directory);
    kx::destroy(ctx, writer);
}
