/*
 * Allocates, closes and drops processors: closing clears its slot before calling it, so a second
 * close does nothing, while dropping an unclosed one only warns, then runs drop_processor and
 * frees the memory.
 */
#include "kelvo/pdf/processor.h"

#include "document/slots.h"

pdf_processor *pdf_new_processor(kx_context *ctx, size_t size)
{
    return kx::new_record_of_size<pdf_processor>(ctx, size);
}

void pdf_close_processor(kx_context *ctx, pdf_processor *proc)
{
    if (proc)
        kx::call_if_set(ctx, proc, std::exchange(proc->close_processor, nullptr));
}

void pdf_drop_processor(kx_context *ctx, pdf_processor *proc)
{
    if (!proc)
        return;
    if (proc->close_processor)
        kx_warn(ctx, "dropping unclosed PDF processor");
    kx::call_drop_slot(ctx, proc, proc->drop_processor);
    kx_free(ctx, proc);
}
