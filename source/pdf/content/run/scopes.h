// Owners that keep the processor and its device balanced when an error passes through.
#pragma once

#include "pdf/content/run/run_processor.h"
#include "runtime/error.h"

namespace pdf {

/// A clip, mask, group or tile of a device. Closing one can throw, so the normal way out is to call close; the
/// destructor is for when another error is on its way already.
class DeviceScope : kx::Pinned {
public:
    using Closer = void (*)(kx_context *, kx_device *);

    /// `closer` is the call that ends the scope just opened, or null when there is none yet.
    DeviceScope(kx_context *ctx, kx_device *dev, Closer closer = nullptr) : ctx_{ctx}, dev_{dev}, closer_{closer} {}
    ~DeviceScope()
    {
        if (closer_)
            kx::attempt_cleanup(ctx_, [&] { close(); });
    }

    void opened(Closer closer) { closer_ = closer; }

    void begin_group(kx_rect area, kx_colorspace *colorspace, bool isolated, bool knockout, int blendmode, float alpha)
    {
        kx_begin_group(ctx_, dev_, area, colorspace, isolated, knockout, blendmode, alpha);
        opened(kx_end_group);
    }

    void close()
    {
        if (closer_)
            std::exchange(closer_, nullptr)(ctx_, dev_);
    }

private:
    kx_context *ctx_;
    kx_device *dev_;
    Closer closer_;
};

/// A q, whose Q also removes any states that have been left above it.
class [[nodiscard]] SavedState : kx::Pinned {
public:
    SavedState(kx_context *ctx, pdf_run_processor &proc) : ctx_{ctx}, proc_{proc}, below_{proc.gtop()}
    {
        pdf_gsave(ctx, proc);
    }
    ~SavedState()
    {
        while (proc_.gtop() > below_)
            pdf_grestore(ctx_, proc_);
    }

private:
    kx_context *ctx_;
    pdf_run_processor &proc_;
    int below_;
};

/// Makes `space` the one that patterns and shadings are defined in, by lending it to the state below the current one.
class [[nodiscard]] PatternSpace : kx::Pinned {
public:
    PatternSpace(pdf_run_processor &proc, kx_matrix space)
        : proc_{proc}, parent_{proc.gparent, proc.gtop() - 1}, ctm_{std::exchange(proc.gstate[proc.gparent].ctm, space)}
    {
    }
    ~PatternSpace() { proc_.gstate[proc_.gparent].ctm = ctm_; }

private:
    pdf_run_processor &proc_;
    kx::ScopedValue<int> parent_;
    kx_matrix ctm_;
};

/// Gives what runs inside it a current path and clip request of its own: it finds none of the caller's, and what it
/// leaves unfinished is thrown away, so that the caller's next painting neither clips nor takes in a stray subpath.
class [[nodiscard]] OwnPath : kx::Pinned {
public:
    OwnPath(kx_context *ctx, pdf_run_processor &proc);
    ~OwnPath();

private:
    kx_context *ctx_;
    pdf_run_processor &proc_;
    kx_path *outer_;
    bool outer_clip_;
    bool outer_clip_even_odd_;
};

/// Runs a stream in the middle of another, which afterwards finds its text, its path, its layers and its states
/// untouched.
void run_nested_stream(kx_context *ctx, pdf_run_processor &proc, pdf_document *doc, pdf_obj *resources,
                       pdf_obj *contents);

} // namespace pdf
