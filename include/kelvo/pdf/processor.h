/*
 * Processors: the receiving end of content streams (ISO 32000-1, 7.8.2).
 *
 * The interpreter reads a stream, loads the resources that it names and calls one slot of a processor for each
 * operator. To write a processor of your own, begin a record with a pdf_processor, allocate it with pdf_new_processor
 * and fill the slots you care about. An operator whose slot is empty is skipped without loading anything.
 *
 * Texts and arrays of floats last only for the call. Objects and resources are borrowed: keep what you need later.
 * Slots may throw. A processor is used by one thread at a time: create it, process, close it, drop it.
 */
#ifndef KELVO_PDF_PROCESSOR_H
#define KELVO_PDF_PROCESSOR_H

#include "kelvo/buffer.h"
#include "kelvo/device.h"
#include "kelvo/pdf/types.h"

KX_BEGIN_C

struct pdf_font_desc;
struct pdf_pattern;

typedef struct pdf_processor pdf_processor;

/* The slot op_X receives the operator X with its operands in the order of the stream; missing numbers are 0. */
struct pdf_processor {
    void (*close_processor)(kx_context *ctx, pdf_processor *proc); /* Finishes the output. */
    void (*drop_processor)(kx_context *ctx, pdf_processor *proc);  /* Releases the derived record's own fields. */

    /* General graphics state. Joins and caps are within 0..2. */
    void (*op_w)(kx_context *ctx, pdf_processor *proc, float line_width);
    void (*op_j)(kx_context *ctx, pdf_processor *proc, int line_join);
    void (*op_J)(kx_context *ctx, pdf_processor *proc, int line_cap);
    void (*op_M)(kx_context *ctx, pdf_processor *proc, float miter_limit);
    void (*op_d)(kx_context *ctx, pdf_processor *proc, pdf_obj *dashes, float phase);
    void (*op_ri)(kx_context *ctx, pdf_processor *proc, const char *intent);
    void (*op_i)(kx_context *ctx, pdf_processor *proc, float flatness);

    /*
     * gs. The entries of the dictionary arrive between op_gs_begin and op_gs_end: through the slots above, through
     * op_Tf with the name "ExtGState", and through the op_gs_ slots here and at the end of the record. The soft mask
     * None has no group, resources or backdrop.
     */
    void (*op_gs_begin)(kx_context *ctx, pdf_processor *proc, const char *name, pdf_obj *extgstate);
    void (*op_gs_BM)(kx_context *ctx, pdf_processor *proc, const char *blendmode);
    void (*op_gs_ca)(kx_context *ctx, pdf_processor *proc, float fill_alpha);
    void (*op_gs_CA)(kx_context *ctx, pdf_processor *proc, float stroke_alpha);
    void (*op_gs_SMask)(kx_context *ctx, pdf_processor *proc, pdf_obj *group, pdf_obj *resources, const float *backdrop,
                        int luminosity);
    void (*op_gs_end)(kx_context *ctx, pdf_processor *proc);

    /* Special graphics state. A Q without a q is not passed on, and a q that is left open gets its Q. */
    void (*op_q)(kx_context *ctx, pdf_processor *proc);
    void (*op_Q)(kx_context *ctx, pdf_processor *proc);
    void (*op_cm)(kx_context *ctx, pdf_processor *proc, float a, float b, float c, float d, float e, float f);

    /* Path construction */
    void (*op_m)(kx_context *ctx, pdf_processor *proc, float x, float y);
    void (*op_l)(kx_context *ctx, pdf_processor *proc, float x, float y);
    void (*op_c)(kx_context *ctx, pdf_processor *proc, float x1, float y1, float x2, float y2, float x3, float y3);
    void (*op_v)(kx_context *ctx, pdf_processor *proc, float x2, float y2, float x3, float y3);
    void (*op_y)(kx_context *ctx, pdf_processor *proc, float x1, float y1, float x3, float y3);
    void (*op_h)(kx_context *ctx, pdf_processor *proc);
    void (*op_re)(kx_context *ctx, pdf_processor *proc, float x, float y, float w, float h);

    /* Path painting and clipping */
    void (*op_S)(kx_context *ctx, pdf_processor *proc);
    void (*op_s)(kx_context *ctx, pdf_processor *proc);
    void (*op_F)(kx_context *ctx, pdf_processor *proc);
    void (*op_f)(kx_context *ctx, pdf_processor *proc);
    void (*op_fstar)(kx_context *ctx, pdf_processor *proc);
    void (*op_B)(kx_context *ctx, pdf_processor *proc);
    void (*op_Bstar)(kx_context *ctx, pdf_processor *proc);
    void (*op_b)(kx_context *ctx, pdf_processor *proc);
    void (*op_bstar)(kx_context *ctx, pdf_processor *proc);
    void (*op_n)(kx_context *ctx, pdf_processor *proc);
    void (*op_W)(kx_context *ctx, pdf_processor *proc);
    void (*op_Wstar)(kx_context *ctx, pdf_processor *proc);

    /* Text objects and text state */
    void (*op_BT)(kx_context *ctx, pdf_processor *proc);
    void (*op_ET)(kx_context *ctx, pdf_processor *proc);
    void (*op_Tc)(kx_context *ctx, pdf_processor *proc, float char_space);
    void (*op_Tw)(kx_context *ctx, pdf_processor *proc, float word_space);
    void (*op_Tz)(kx_context *ctx, pdf_processor *proc, float percent);
    void (*op_TL)(kx_context *ctx, pdf_processor *proc, float leading);
    void (*op_Tf)(kx_context *ctx, pdf_processor *proc, const char *name, struct pdf_font_desc *font, float size);
    void (*op_Tr)(kx_context *ctx, pdf_processor *proc, int render);
    void (*op_Ts)(kx_context *ctx, pdf_processor *proc, float rise);

    /* Text positioning and showing. The bytes of a string have no NUL after them. */
    void (*op_Td)(kx_context *ctx, pdf_processor *proc, float tx, float ty);
    void (*op_TD)(kx_context *ctx, pdf_processor *proc, float tx, float ty);
    void (*op_Tm)(kx_context *ctx, pdf_processor *proc, float a, float b, float c, float d, float e, float f);
    void (*op_Tstar)(kx_context *ctx, pdf_processor *proc);
    void (*op_TJ)(kx_context *ctx, pdf_processor *proc, pdf_obj *array);
    void (*op_Tj)(kx_context *ctx, pdf_processor *proc, const char *bytes, int length);
    void (*op_squote)(kx_context *ctx, pdf_processor *proc, const char *bytes, int length);
    void (*op_dquote)(kx_context *ctx, pdf_processor *proc, float word_space, float char_space, const char *bytes,
                      int length);

    /* Type 3 glyphs */
    void (*op_d0)(kx_context *ctx, pdf_processor *proc, float wx, float wy);
    void (*op_d1)(kx_context *ctx, pdf_processor *proc, float wx, float wy, float llx, float lly, float urx, float ury);

    /*
     * Colour. The first eight are called only when both the stroking and the filling slot are set. The colour space
     * "Pattern" is NULL. SCN is the same as SC; `values` holds KX_MAX_COLORS floats, which are 0 after the first `n`.
     */
    void (*op_CS)(kx_context *ctx, pdf_processor *proc, const char *name, kx_colorspace *colorspace);
    void (*op_cs)(kx_context *ctx, pdf_processor *proc, const char *name, kx_colorspace *colorspace);
    void (*op_SC_pattern)(kx_context *ctx, pdf_processor *proc, const char *name, struct pdf_pattern *pattern, int n,
                          const float *values);
    void (*op_sc_pattern)(kx_context *ctx, pdf_processor *proc, const char *name, struct pdf_pattern *pattern, int n,
                          const float *values);
    void (*op_SC_shade)(kx_context *ctx, pdf_processor *proc, const char *name, kx_shade *shade);
    void (*op_sc_shade)(kx_context *ctx, pdf_processor *proc, const char *name, kx_shade *shade);
    void (*op_SC_color)(kx_context *ctx, pdf_processor *proc, int n, const float *values);
    void (*op_sc_color)(kx_context *ctx, pdf_processor *proc, int n, const float *values);
    void (*op_G)(kx_context *ctx, pdf_processor *proc, float gray);
    void (*op_g)(kx_context *ctx, pdf_processor *proc, float gray);
    void (*op_RG)(kx_context *ctx, pdf_processor *proc, float r, float g, float b);
    void (*op_rg)(kx_context *ctx, pdf_processor *proc, float r, float g, float b);
    void (*op_K)(kx_context *ctx, pdf_processor *proc, float c, float m, float y, float k);
    void (*op_k)(kx_context *ctx, pdf_processor *proc, float c, float m, float y, float k);

    /* Images, shadings and forms. The form of an annotation has no name; `resources` are those in force. */
    void (*op_BI)(kx_context *ctx, pdf_processor *proc, kx_image *image);
    void (*op_sh)(kx_context *ctx, pdf_processor *proc, const char *name, kx_shade *shade);
    void (*op_Do_image)(kx_context *ctx, pdf_processor *proc, const char *name, kx_image *image);
    void (*op_Do_form)(kx_context *ctx, pdf_processor *proc, const char *name, pdf_obj *form, pdf_obj *resources);

    /* Marked content. The properties come as they were written and, for a name, as the resources define them. */
    void (*op_MP)(kx_context *ctx, pdf_processor *proc, const char *tag);
    void (*op_DP)(kx_context *ctx, pdf_processor *proc, const char *tag, pdf_obj *written, pdf_obj *resolved);
    void (*op_BMC)(kx_context *ctx, pdf_processor *proc, const char *tag);
    void (*op_BDC)(kx_context *ctx, pdf_processor *proc, const char *tag, pdf_obj *written, pdf_obj *resolved);
    void (*op_EMC)(kx_context *ctx, pdf_processor *proc);

    /* Compatibility sections */
    void (*op_BX)(kx_context *ctx, pdf_processor *proc);
    void (*op_EX)(kx_context *ctx, pdf_processor *proc);

    /* More entries of gs */
    void (*op_gs_OP)(kx_context *ctx, pdf_processor *proc, int stroke_overprint);
    void (*op_gs_op)(kx_context *ctx, pdf_processor *proc, int fill_overprint);
    void (*op_gs_OPM)(kx_context *ctx, pdf_processor *proc, int overprint_mode);
    void (*op_gs_UseBlackPtComp)(kx_context *ctx, pdf_processor *proc, pdf_obj *name);

    /* The stream has ended. */
    void (*op_END)(kx_context *ctx, pdf_processor *proc);

    const char *usage; /* What optional content is judged for: "View", "Print" or NULL. Borrowed. */
    int hidden;        /* The depth inside optional content that is hidden. The interpreter maintains it. */
};

/* Allocates a zeroed record of `size` bytes that begins with a pdf_processor. The caller owns it. */
KX_API pdf_processor *pdf_new_processor(kx_context *ctx, size_t size);

/* Lets the processor finish its output. NULL, and a processor that has been closed, are ignored. */
KX_API void pdf_close_processor(kx_context *ctx, pdf_processor *proc);

/* Frees a processor, with a warning if it has a close slot and was never closed. NULL is ignored. */
KX_API void pdf_drop_processor(kx_context *ctx, pdf_processor *proc);

/*
 * Runs a content stream, or an array of them, through a processor. `resources`, `contents` and `progress` may be NULL.
 *
 * A syntax error skips one operator. The hundredth, and any error of another kind, skip the rest of the stream with a
 * warning; all are counted in `progress`. Contents that cannot be opened or decoded are left out with a warning, also
 * counted, and the processor gets nothing of them, not even op_END. What is thrown: KX_ERROR_ABORT, KX_ERROR_NOT_YET
 * unless `progress` accepts incomplete data, running out of memory, a failure to end the stream, and the attempt to
 * nest more than 64 runs. An abort ends a stream run with its own `progress` as if its data had ended; one run with
 * NULL inside another run, as a form or a glyph is, counts in and watches the record of that run, and throws.
 */
KX_API void pdf_process_contents(kx_context *ctx, pdf_processor *proc, pdf_document *doc, pdf_obj *resources,
                                 pdf_obj *contents, kx_progress *progress);

/* The same for the procedure of a Type 3 glyph. */
KX_API void pdf_process_glyph(kx_context *ctx, pdf_processor *proc, pdf_document *doc, pdf_obj *resources,
                              kx_buffer *contents);

/* Sends an annotation's appearance as q, cm, Do and Q, unless it has none or is not shown for the processor's usage. */
KX_API void pdf_process_annot(kx_context *ctx, pdf_processor *proc, pdf_document *doc, pdf_page *page, pdf_annot *annot,
                              kx_progress *progress);

KX_END_C

#endif
