/*
 * Keeps the standard output and error in one counted record. Both start as static outputs that
 * write to the process's own streams, and setting null puts those back, so neither pointer is null
 * while the record lives. An output that is replaced is flushed and then dropped.
 */
#include "runtime/error.h"
#include "runtime/io/output.h"
#include "runtime/memory.h"
#include "runtime/ref.h"

struct kx_output_context {
    int refs;
    kx_output *out, *err;
};

namespace {

void write_to_stdout(kx_context *ctx, void *, const void *data, size_t n)
{
    kx::write_to_file(ctx, stdout, data, n);
}

void write_to_stderr(kx_context *ctx, void *, const void *data, size_t n)
{
    kx::write_to_file(ctx, stderr, data, n);
}

constinit kx_output built_in_stdout{.state = &built_in_stdout, .write = write_to_stdout};
constinit kx_output built_in_stderr{.state = &built_in_stderr, .write = write_to_stderr};

void retire(kx_context *ctx, kx_output *out, const char *name)
{
    bool flushed = false;
    kx::attempt_cleanup(ctx, [&] {
        kx_flush_output(ctx, out);
        // Stays false if the flush throws; the failure then becomes a warning and the drop still
        // follows.
        flushed = true;
    });
    if (!flushed)
        kx_warn(ctx, "cannot flush %s", name);
    kx_drop_output(ctx, out);
}

void replace(kx_context *ctx, kx_output *&current, kx_output *replacement, const char *name)
{
    // The replacement is stored without being kept, so the caller's reference passes to the
    // record. It is in place before the old output is flushed.
    if (current != replacement)
        retire(ctx, std::exchange(current, replacement), name);
}

} // namespace

bool kx::is_built_in(const kx_output *out)
{
    return out == &built_in_stdout || out == &built_in_stderr;
}

void kx_new_output_context(kx_context *ctx)
{
    ctx->output = kx::make<kx_output_context>(ctx, 1, &built_in_stdout, &built_in_stderr);
}

kx_output_context *kx_keep_output_context(kx_context *ctx)
{
    return kx::keep_counted(ctx, ctx->output);
}

void kx_drop_output_context(kx_context *ctx)
{
    // The last holder retires both outputs before the record goes, as the setters reach them
    // through ctx->output.
    if (kx::drop_counted(ctx, ctx->output)) {
        kx_set_stdout(ctx, nullptr);
        kx_set_stderr(ctx, nullptr);
        kx::destroy(ctx, ctx->output);
    }
    ctx->output = nullptr;
}

kx_output *kx_stdout(kx_context *ctx)
{
    return ctx->output->out;
}

kx_output *kx_stderr(kx_context *ctx)
{
    return ctx->output->err;
}

void kx_set_stdout(kx_context *ctx, kx_output *out)
{
    replace(ctx, ctx->output->out, out ? out : &built_in_stdout, "stdout");
}

void kx_set_stderr(kx_context *ctx, kx_output *out)
{
    replace(ctx, ctx->output->err, out ? out : &built_in_stderr, "stderr");
}
