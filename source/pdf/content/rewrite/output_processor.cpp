// The processor that turns operators back into text.
#include "kelvo/pdf/print.h"
#include "kelvo/pdf/rewrite.h"
#include "pdf/content/rewrite/inline_image.h"
#include "pdf/file/objects.h"
#include "pdf/file/syntax/characters.h"

namespace {

// Memory comes from pdf_new_processor by size and no constructor is run here, so members have to
// be plain types.
struct pdf_output_processor : pdf_processor {
    kx_output *out;
    bool ahx;
    bool extgstate; // The entries of a gs are arriving, for which its one line stands already.
};

// Valid only for a processor made by pdf_new_output_processor, as the cast checks nothing.
pdf_output_processor &self(pdf_processor *proc)
{
    return static_cast<pdf_output_processor &>(*proc);
}

/// An operator's text as a template argument.
struct Keyword {
    consteval Keyword(const char *word) { std::ranges::copy(std::string_view{word}, text); }

    // Zero-filled, so a keyword of up to three characters keeps a terminator, which
    // kx_write_string needs. A fourth would take its place.
    char text[4] = {};
};

// Operands

void write_operand(kx_context *ctx, kx_output *out, float value)
{
    // Each operand brings its own trailing space, so operands and keyword can be written one after
    // another: 10 -14.5 Td.
    kx_write_printf(ctx, out, "%g ", double{value});
}

void write_operand(kx_context *ctx, kx_output *out, int value)
{
    kx_write_printf(ctx, out, "%d ", value);
}

void write_operand(kx_context *ctx, kx_output *out, std::span<const float> values)
{
    for (const float value : values)
        write_operand(ctx, out, value);
}

/// A missing operand stays missing, since "null" would be a syntax error.
void write_operand(kx_context *ctx, kx_output *out, pdf_obj *obj)
{
    if (!obj)
        return;
    pdf_print_obj(ctx, out, obj, true);
    kx_write_byte(ctx, out, ' ');
}

void write_operand(kx_context *ctx, kx_output *out, const char *name)
{
    // Goes through a name object, which leaves the syntax of names to pdf_print_obj. A null name
    // is written as the empty name.
    write_operand(ctx, out, pdf::new_name(ctx, name ? name : "").get());
}

void pdf_output_string(kx_context *ctx, kx_output *out, kx::Bytes bytes)
{
    // One unprintable byte turns the whole string to hex, so the bytes 41 00 become <4100>. An
    // empty string is written as ().
    if (!std::ranges::all_of(bytes, pdf::is_printable)) {
        kx_write_byte(ctx, out, '<');
        pdf::write_hex(ctx, out, bytes);
        return kx_write_byte(ctx, out, '>');
    }
    kx_write_byte(ctx, out, '(');
    for (const uint8_t byte : bytes) {
        // Parentheses would otherwise open or close the string and a backslash would start an
        // escape, so a)b becomes (a\)b).
        if (byte == '(' || byte == ')' || byte == '\\')
            kx_write_byte(ctx, out, '\\');
        kx_write_byte(ctx, out, byte);
    }
    kx_write_byte(ctx, out, ')');
}

void write_operand(kx_context *ctx, kx_output *out, kx::Bytes string)
{
    pdf_output_string(ctx, out, string);
    kx_write_byte(ctx, out, ' ');
}

// Slots. Those that differ only in their keyword, or in the types of their operands, are one template.

template <Keyword keyword, class... Operands>
void write(kx_context *ctx, pdf_processor *proc, Operands... operands)
{
    // The fold over the comma writes the operands from left to right, in the order of the slot's
    // parameters. The type of each one picks its write_operand.
    kx_output *out = self(proc).out;
    (write_operand(ctx, out, operands), ...);
    kx_write_string(ctx, out, keyword.text);
    kx_write_byte(ctx, out, '\n');
}

template <Keyword keyword, class... Operands>
void write_outside_gs(kx_context *ctx, pdf_processor *proc, Operands... operands)
{
    // Between gs_begin and gs_end these values come from the dictionary that the gs line names
    // already. Writing them again would duplicate the state as separate operators.
    if (!self(proc).extgstate)
        write<keyword>(ctx, proc, operands...);
}

/// For a resource, of which only the name is written.
template <Keyword keyword, class... Loaded>
void write_named(kx_context *ctx, pdf_processor *proc, const char *name, Loaded...)
{
    write<keyword>(ctx, proc, name);
}

template <Keyword keyword>
void write_text(kx_context *ctx, pdf_processor *proc, const char *bytes, int length)
{
    // Converted to bytes to reach the overload for strings, since a const char * would be written
    // as a name. The explicit length also lets zero bytes through.
    write<keyword>(ctx, proc, kx::as_bytes(bytes, length));
}

void write_spaced_text(kx_context *ctx, pdf_processor *proc, float word_space, float char_space, const char *bytes,
                       int length)
{
    write<"\"">(ctx, proc, word_space, char_space, kx::as_bytes(bytes, length));
}

void write_font(kx_context *ctx, pdf_processor *proc, const char *name, pdf_font_desc *, float size)
{
    // A gs can set the font as well, and the filter processor sends that as a Tf while the gs is
    // open.
    write_outside_gs<"Tf">(ctx, proc, name, size);
}

template <Keyword keyword>
void write_color(kx_context *ctx, pdf_processor *proc, int n, const float *values)
{
    // With n = 0 the span is empty and the keyword stands alone.
    write<keyword>(ctx, proc, std::span{values, values + n});
}

template <Keyword keyword>
void write_pattern(kx_context *ctx, pdf_processor *proc, const char *name, pdf_pattern *, int n, const float *values)
{
    // The name comes last, after the colour for an uncoloured pattern, as in 0.5 0 0 /P1 scn.
    write<keyword>(ctx, proc, std::span{values, values + n}, name);
}

template <Keyword keyword>
void write_properties(kx_context *ctx, pdf_processor *proc, const char *tag, pdf_obj *written, pdf_obj *)
{
    // The last object of the slot is ignored, and the operand goes out as the slot's first object
    // gives it.
    write<keyword>(ctx, proc, tag, written);
}

void write_image(kx_context *ctx, pdf_processor *proc, kx_image *image)
{
    pdf_output_inline_image(ctx, self(proc).out, image, self(proc).ahx);
}

void begin_gs(kx_context *ctx, pdf_processor *proc, const char *name, pdf_obj *)
{
    write<"gs">(ctx, proc, name);
    // Set after the gs line is written, and in force until end_gs clears it. While it is set,
    // write_outside_gs writes nothing.
    self(proc).extgstate = true;
}

void end_gs(kx_context *, pdf_processor *proc)
{
    self(proc).extgstate = false;
}

template <class... Operands>
void write_nothing(kx_context *, pdf_processor *, Operands...)
{
}

void pdf_output_close(kx_context *ctx, pdf_processor *proc)
{
    kx_close_output(ctx, self(proc).out);
}

void pdf_output_drop(kx_context *ctx, pdf_processor *proc)
{
    // Gives up the reference to the output that the processor took over when it was made.
    kx_drop_output(ctx, self(proc).out);
}

void set_state_slots(pdf_processor &proc)
{
    // Line width, joins, caps, miter limit, dash, intent and flatness can all be entries of a gs,
    // so they are held back inside one. The slot's own type settles the operand types of each
    // template.
    proc.op_w = write_outside_gs<"w">;
    proc.op_j = write_outside_gs<"j">;
    proc.op_J = write_outside_gs<"J">;
    proc.op_M = write_outside_gs<"M">;
    proc.op_d = write_outside_gs<"d">;
    proc.op_ri = write_outside_gs<"ri">;
    proc.op_i = write_outside_gs<"i">;
    proc.op_gs_begin = begin_gs;
    proc.op_gs_end = end_gs;
    // Overprint and black point settings have no operator of their own and exist only as entries
    // of a gs, so the gs line covers them.
    proc.op_gs_OP = proc.op_gs_op = proc.op_gs_OPM = write_nothing;
    proc.op_gs_UseBlackPtComp = write_nothing;
    proc.op_q = write<"q">;
    proc.op_Q = write<"Q">;
    proc.op_cm = write<"cm">;
}

void set_path_slots(pdf_processor &proc)
{
    proc.op_m = write<"m">;
    proc.op_l = write<"l">;
    proc.op_c = write<"c">;
    proc.op_v = write<"v">;
    proc.op_y = write<"y">;
    proc.op_h = write<"h">;
    proc.op_re = write<"re">;
    proc.op_S = write<"S">;
    proc.op_s = write<"s">;
    proc.op_F = write<"F">;
    proc.op_f = write<"f">;
    proc.op_fstar = write<"f*">;
    proc.op_B = write<"B">;
    proc.op_Bstar = write<"B*">;
    proc.op_b = write<"b">;
    proc.op_bstar = write<"b*">;
    proc.op_n = write<"n">;
    proc.op_W = write<"W">;
    proc.op_Wstar = write<"W*">;
}

void set_text_slots(pdf_processor &proc)
{
    proc.op_BT = write<"BT">;
    proc.op_ET = write<"ET">;
    // The spacing parameters cannot be entries of a gs, so unlike Tf they need no check for one.
    proc.op_Tc = write<"Tc">;
    proc.op_Tw = write<"Tw">;
    proc.op_Tz = write<"Tz">;
    proc.op_TL = write<"TL">;
    proc.op_Tf = write_font;
    proc.op_Tr = write<"Tr">;
    proc.op_Ts = write<"Ts">;
    proc.op_Td = write<"Td">;
    proc.op_TD = write<"TD">;
    proc.op_Tm = write<"Tm">;
    proc.op_Tstar = write<"T*">;
    proc.op_TJ = write<"TJ">;
    proc.op_Tj = write_text<"Tj">;
    proc.op_squote = write_text<"'">;
    proc.op_dquote = write_spaced_text;
    proc.op_d0 = write<"d0">;
    proc.op_d1 = write<"d1">;
}

void set_color_slots(pdf_processor &proc)
{
    proc.op_CS = write_named<"CS">;
    proc.op_cs = write_named<"cs">;
    proc.op_SC_pattern = write_pattern<"SCN">;
    proc.op_sc_pattern = write_pattern<"scn">;
    // A shading is selected by the name of its pattern alone, without colour components.
    proc.op_SC_shade = write_named<"SCN">;
    proc.op_sc_shade = write_named<"scn">;
    // Written as SCN and scn even if the content had SC or sc, because these accept every colour
    // space that the older pair does.
    proc.op_SC_color = write_color<"SCN">;
    proc.op_sc_color = write_color<"scn">;
    proc.op_G = write<"G">;
    proc.op_g = write<"g">;
    proc.op_RG = write<"RG">;
    proc.op_rg = write<"rg">;
    proc.op_K = write<"K">;
    proc.op_k = write<"k">;
}

void set_object_slots(pdf_processor &proc)
{
    proc.op_BI = write_image;
    proc.op_sh = write_named<"sh">;
    // Images and forms arrive in different slots, but in the content both are a Do with a name.
    proc.op_Do_image = write_named<"Do">;
    proc.op_Do_form = write_named<"Do">;
    proc.op_MP = write<"MP">;
    proc.op_DP = write_properties<"DP">;
    proc.op_BMC = write<"BMC">;
    proc.op_BDC = write_properties<"BDC">;
    proc.op_EMC = write<"EMC">;
    proc.op_BX = write<"BX">;
    proc.op_EX = write<"EX">;
}

} // namespace

pdf_processor *pdf_new_output_processor(kx_context *ctx, kx_output *out, int ahx)
{
    pdf_output_processor &proc = self(pdf_new_processor(ctx, sizeof(pdf_output_processor)));
    // The processor takes over the caller's reference here and does not add one. If
    // pdf_new_processor throws before this, the reference is still the caller's.
    proc.out = out;
    proc.ahx = ahx;
    proc.close_processor = pdf_output_close;
    proc.drop_processor = pdf_output_drop;
    set_state_slots(proc);
    set_path_slots(proc);
    set_text_slots(proc);
    set_color_slots(proc);
    set_object_slots(proc);
    return &proc;
}

pdf_processor *pdf_new_buffer_processor(kx_context *ctx, kx_buffer *buffer, int ahx)
{
    kx::Ref out{ctx, kx_new_output_with_buffer(ctx, buffer)};
    pdf_processor *proc = pdf_new_output_processor(ctx, out.get(), ahx);
    // The processor now owns the output, so the Ref must let go or it would be dropped twice.
    // Until this point the Ref drops it if making the processor throws.
    std::ignore = out.release();
    return proc;
}
