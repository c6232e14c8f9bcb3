/*
 * Feeds small content streams to pdf_process_contents with a processor that writes its calls to a
 * log, then compares that log with the expected text. Most tests go through calls_of, which adds
 * the content to the file, opens it, runs it and keeps the warnings and the error for the test to
 * look at. The last three tests use the same file and recorder types more directly: annotations
 * run through pdf_process_annot, and processors and form objects are made and checked without any
 * content run.
 */
#include "helpers/pdf_builder.h"
#include "helpers/strings.h"

#include <sstream>

namespace kx::test {
namespace {

/// Writes down the calls that it gets, as "name(operands) ".
struct Recorder : pdf_processor {
    // Lives as long as the recorder, so a test has to empty it before each run that it wants to
    // compare alone.
    std::ostringstream log;
    int failure = KX_ERROR_NONE; // What the operator n throws.

    // The overloads of write are picked by the static type of the operand in the slot's signature,
    // not by its value.
    void write(kx_context *, float value) { log << value; }
    void write(kx_context *, int value) { log << value; }
    void write(kx_context *, const char *text) { log << (text ? text : "-"); }
    // Prints the first and fourth floats, so the array needs at least four. The fourth tells CMYK
    // black, 0/1, from an RGB colour, where it stays 0.
    void write(kx_context *, const float *v) { v ? log << v[0] << '/' << v[3] : log << '-'; }
    void write(kx_context *, kx_image *image) { log << image->w << 'x' << image->h; }
    // Catches the resource pointers that have no overload of their own. Addresses differ from run
    // to run, so only null or not null goes into the log.
    void write(kx_context *, const void *resource) { log << (resource ? '*' : '-'); }
    // An array shows only its length and a name its text; other objects are '*', and null is '-'.
    void write(kx_context *ctx, pdf_obj *obj)
    {
        if (pdf_is_array(ctx, obj))
            log << '[' << pdf_array_len(ctx, obj) << ']';
        else
            log << (pdf_is_name(ctx, obj) ? pdf_to_name(ctx, obj) : obj ? "*" : "-");
    }

    // The fold over the comma operator runs left to right, so the operands appear in call order.
    // The exchange gives "(" before the first one and "," before the rest.
    void record([[maybe_unused]] kx_context *ctx, const char *name, auto... operands)
    {
        // With no operands the fold expands to nothing, and neither this nor ctx is used.
        [[maybe_unused]] const char *separator = "(";
        log << name;
        ((log << std::exchange(separator, ","), write(ctx, operands)), ...);
        // The space after each call is why expected logs read "w(1) END": END itself adds none.
        log << (sizeof...(operands) > 0 ? ") " : " ");
    }

    // Value-initialising the base leaves null the slots that are not set below. Operators such as
    // BT, which have no lambda here, therefore leave no trace in the log.
    Recorder() : pdf_processor{}
    {
        usage = "View";
// clang-format off
#define RECORD(name) op_##name = [](kx_context *ctx, pdf_processor *p, auto... x) { of(p).record(ctx, #name, x...); };
        // The lambdas capture nothing, since the slots are plain function pointers. Assigning one
        // to a slot fixes the types of its operands, and of(p) finds the recorder again.
        RECORD(w) RECORD(j) RECORD(J) RECORD(d) RECORD(q) RECORD(Q) RECORD(cm) RECORD(RG) RECORD(Tw) RECORD(Tr)
        RECORD(TJ) RECORD(Tf) RECORD(BDC) RECORD(BI) RECORD(Do_form) RECORD(fstar) RECORD(CS) RECORD(cs)
        RECORD(gs_begin) RECORD(gs_end) RECORD(gs_BM) RECORD(gs_SMask) RECORD(gs_ca) RECORD(gs_OP)
#undef RECORD
            // clang-format on
            op_Tj =
                [](kx_context *ctx, pdf_processor *p, const char *, int length) { of(p).record(ctx, "Tj", length); };
        // Two path operators serve as probes: h logs the current hidden count, and n throws the
        // code in failure, so contents using n should set failure first.
        op_h = [](kx_context *ctx, pdf_processor *p) { of(p).record(ctx, "hidden", p->hidden); };
        op_n = [](kx_context *ctx, pdf_processor *p) { kx_throw(ctx, of(p).failure, "failed"); };
        op_END = [](kx_context *, pdf_processor *p) { of(p).log << "END"; };
    }

    // The downcast holds only because the processor handed to the interpreter is the recorder
    // itself.
    static Recorder &of(pdf_processor *proc)
    {
        return *static_cast<Recorder *>(proc);
    }
};

// The file stays the same across calls of calls_of, so objects that a test adds first can be
// referred to by number in later contents.
class InterpreterTest : public PdfTest {
protected:
    // The temporaries from parse live until pdf_process_contents returns, which keeps the
    // resources and the stream alive for the whole run.
    std::string calls_of(std::string_view content, std::string_view resources = "<<>>")
    {
        const int stream = file.add_stream("", content);
        const auto doc = open(file);
        recorder.log.str("");
        messages = messages_of([&] {
            error = error_of([&] {
                pdf_process_contents(ctx, &recorder, doc.get(), parse(resources, doc.get()).get(),
                                     parse(ref(stream), doc.get()).get(), &progress);
            });
        });
        return recorder.log.str();
    }

    PdfBuilder file;
    Recorder recorder;
    // calls_of passes this on without resetting it, so flags set by a test stay set for its later
    // runs.
    kx_progress progress{};
    std::string messages;
    std::string error;
};

// Checks how operands are converted before a slot sees them, and that none of these contents
// counts as an error.
TEST_F(InterpreterTest, PassesOperandsToSlots)
{
    // A Q without a q is dropped, and open q's are closed before END. Integers are cut and
    // clamped: 0.7 j gives 0, 5 j gives 2. Used operands are gone, so a second RG gets zeros. In
    // the last row the image takes 2 x 1 x 8 bits, two bytes, so the first "EI" is its data; "EIx"
    // does not end it, but the next EI does.
    const std::pair<std::string, std::string> cases[] = {
        {"Q q q 1 0 0 1 5 5.5 cm", "q q cm(1,0,0,1,5,5.5) Q Q END"},
        {"0.7 j 1.9 J 5 j -3 J 99999999999999999999.0 Tr", "j(0) J(1) j(2) J(0) Tr(2147483647) END"},
        {"1 2 3 RG RG f*", "RG(1,2,3) RG(0,0,0) fstar END"},
        {"[1 2] 3 d BT [(a) 120 (b)] TJ", "d([2],3) TJ([3]) END"},
        {"BT [1 2.5 (a)] 3 d [(a)] [] TJ", "d([3],3) TJ([0]) END"},
        {"(" + repeated("x", 256) + ")Tj(" + repeated("x", 257) + ")Tj()Tj", "Tj(256) Tj(257) Tj(0) END"},
        {"/A /B BDC /A <</K 1>> BDC", "BDC(A,B,-) BDC(A,*,*) END"},
        {"/Pattern cs /DeviceRGB CS", "cs(Pattern,-) CS(DeviceRGB,*) END"},
        {"BX foo EX 1 w endstream 2 w", "w(1) END"},
        {"BI /W 2 /H 1 /BPC 8 /CS /G ID\r\nEI EIx EI 3 w", "BI(2x1) w(3) END"},
    };
    for (const auto &[content, calls] : cases) {
        EXPECT_EQ(calls_of(content), calls);
        EXPECT_EQ(progress.errors, 0) << content;
    }
}

TEST_F(InterpreterTest, SyntaxErrorCostsOneOperator)
{
    // Each row holds the content, the calls and part of the warning. An error also drops the
    // operands collected so far: in "4 foo w" the 4 is lost and w gets 0. The 33rd number
    // overflows the stack. The last row loses more than one operator, because no EI follows the
    // one data byte.
    const std::array<std::string, 3> cases[] = {
        {repeated("7 ", 33) + "w", "w(0) END", "stack overflow"},
        {"4 foo w", "w(0) END", "unknown keyword: 'foo'"},
        {"} 1 w", "w(1) END", "syntax error in content stream"},
        {"BT [(a) 2 Tw (b)] TJ w", "Tw(2) TJ(-) w(0) END", "syntax error in array"},
        {"/F 9 Tf 1 w", "Tf(F,*,9) w(1) END", "cannot find Font resource 'F'"}, // Shown in the fallback font.
        {"/Y Do 1 w", "w(1) END", "cannot find XObject resource 'Y'"},
        {"/X Do 1 w", "w(1) END", "no XObject subtype specified"},
        {"/P scn 1 w", "w(1) END", "unknown pattern type: 3"},
        {"BI /W 1 /H 1 /BPC 8 /CS /G ID x 1 w", "END", "syntax error after inline image"},
    };
    for (const auto &[content, calls, message] : cases) {
        // One dictionary serves all rows: X exists but has no Subtype, P has an unknown type, and
        // F and Y are missing on purpose.
        EXPECT_EQ(calls_of(content, "<</XObject<</X<<>>>>/Pattern<</P<</PatternType 3>>>>>>"), calls);
        EXPECT_THAT(messages, HasSubstr(message));
    }
}

TEST_F(InterpreterTest, GivesTextArraysToOtherProcessorsAsObjects)
{
    // Replaces the recorder's slot to print the elements, not just their count. The printed array
    // has to fit into the 100 bytes to be compared whole.
    recorder.op_TJ = [](kx_context *ctx, pdf_processor *p, pdf_obj *array) {
        char text[100];
        Recorder::of(p).log << std::string_view(text, pdf_sprint_obj(ctx, text, sizeof text, array, 1)) << ' ';
    };
    EXPECT_EQ(calls_of("BT [(a\\051) -250 1.5 ()<00ff>] TJ [] TJ ET"), "[(a\\))-250 1.5<><00FF>] [] END");
}

TEST_F(InterpreterTest, GivesUpAtHundredthSyntaxError)
{
    // The 99 errors before "1 w" still let it through; the next foo is the hundredth, so "2 w" is
    // never run, yet END is called.
    EXPECT_EQ(calls_of(repeated("foo ", 99) + "1 w foo 2 w"), "w(1) END");
    EXPECT_EQ(progress.errors, 100);
    EXPECT_THAT(messages, HasSubstr("too many syntax errors; ignoring rest of page"));
}

TEST_F(InterpreterTest, ErrorCodeDecidesWhatHappensNext)
{
    // A generic error ends the page but not abruptly: the open q still gets its Q, and END
    // follows.
    recorder.failure = KX_ERROR_GENERIC;
    EXPECT_EQ(calls_of("q n 1 w"), "q Q END");
    EXPECT_THAT(messages, HasSubstr("unrecoverable error; ignoring rest of page"));

    // These codes leave pdf_process_contents as an error, with neither Q nor END. NOT_YET has to
    // come last, as the next step reuses it from recorder.failure.
    for (const int code : {KX_ERROR_ABORT, KX_ERROR_NOT_YET}) {
        recorder.failure = code;
        EXPECT_EQ(calls_of("q n 1 w"), "q ");
        EXPECT_EQ(error, "failed");
    }

    // Now missing data is counted and skipped, and the operators after n go on.
    progress.incomplete_ok = true;
    EXPECT_EQ(calls_of("q n 1 w"), "q w(1) Q END");
    EXPECT_EQ(progress.incomplete, 1);

    // A request to abort stops the run before its first operator, so not even q is logged.
    progress.abort = true;
    EXPECT_EQ(calls_of("q 1 w"), "END");
}

TEST_F(InterpreterTest, SplitsGraphicsStateDictionaries)
{
    const auto calls_of_state = [&](const std::string &entries) {
        return calls_of("/G gs", "<</ExtGState<</G<<" + entries + ">>>>>>");
    };
    // The calls come in a fixed order, not that of the dictionary. LC 7 is clamped to 2, the real
    // number in LJ gives no j call, and of the two blend modes the first is taken.
    EXPECT_EQ(calls_of_state("/BM[/Multiply/Screen]/ca .5/OP true/LC 7/LJ 1.0/LW 2/D[[1]4]/SMask/None"),
              "gs_begin(G,*) w(2) J(2) d([1],4) gs_OP(1) gs_ca(0.5) gs_BM(Multiply) gs_SMask(-,-,-,0) gs_end END");
    // Without BC the backdrop is the black of the group's space, 0/1 for CMYK. In the next line
    // RGB uses three of the four BC values, so the fourth float stays 0.
    EXPECT_THAT(calls_of_state("/SMask<</S/Luminosity/G<</Group<</CS/DeviceCMYK>>>>>>"), HasSubstr("(*,*,0/1,1)"));
    EXPECT_THAT(calls_of_state("/SMask<</BC[1 1 1 1]/G<</Group<</CS/DeviceRGB>>>>>>"), HasSubstr("(*,*,1/0,0)"));

    // TR2 takes precedence over TR, and its Default needs no warning. The same name under TR does
    // cause one.
    calls_of_state("/TR2/Default/TR/Other");
    EXPECT_THAT(messages, IsEmpty());
    calls_of_state("/TR/Default");
    EXPECT_THAT(messages, HasSubstr("ignoring transfer function"));

    // A syntax error inside the dictionary skips the entries after it, here ca, but gs_end is
    // still called to match gs_begin.
    recorder.op_w = [](kx_context *ctx, pdf_processor *, float) { kx_throw(ctx, KX_ERROR_SYNTAX, "failed"); };
    EXPECT_EQ(calls_of_state("/LW 1/ca 1"), "gs_begin(G,*) gs_end END");
}

TEST_F(InterpreterTest, CountsHiddenContent)
{
    const std::string layer = ref(file.add("<</Type/OCG/Name(Off)>>"));
    const std::string form = ref(file.add_stream("/Subtype/Form/OC " + layer, ""));
    file.catalog_entries = "/OCProperties<</OCGs[" + layer + "]/D<</OFF[" + layer + "]>>>>";
    // The form belongs to the layer that is off, so Do logs nothing. Inside the hidden BDC, the
    // plain BMC raises the count to 2 as well, which lets each EMC take one away. The last EMC has
    // no partner and the count stays at 0.
    EXPECT_EQ(calls_of("/X Do /OC /L BDC h /T BMC h EMC h EMC h EMC h",
                       "<</Properties<</L " + layer + ">>/XObject<</X " + form + ">>>>"),
              "BDC(OC,L,*) hidden(1) hidden(2) hidden(1) hidden(0) hidden(0) END");
}

TEST_F(InterpreterTest, ShowsAnnotationsByFlagsAndUsage)
{
    // The box of 1 by 1 is fitted to the Rect from 5 to 7, hence the scale 2 and the offset 5 in
    // the expected cm.
    const std::string look = ref(file.add_stream("/Subtype/Form/BBox[0 0 1 1]", ""));
    std::string annots;
    for (const char *entries : {"/F 0", "/F 4", "/F 6", "/F 36", "/F 5"})
        annots += ref(file.add("<</Subtype/Stamp/Rect[5 5 7 7]/AP<</N " + look + ">>" + entries + ">>")) + " ";
    file.add_page("", "/Annots[" + annots + "]");
    const auto doc = open(file);
    const auto page = own(pdf_load_page(ctx, doc.get(), 0));

    const auto shown_for = [&](const char *usage) {
        recorder.usage = usage;
        std::string shown;
        for (pdf_annot *annot = page->annots; annot; annot = annot->next) {
            recorder.log.str("");
            pdf_process_annot(ctx, &recorder, doc.get(), page.get(), annot, nullptr);
            // Only the complete sequence counts as shown; a partial one would give 'n' too.
            shown += recorder.log.str() == "q cm(2,0,0,2,5,5) Do_form(-,*,-) Q " ? 'y' : 'n';
        }
        return shown;
    };
    // The letters stand for F values 0, 4, 6, 36 and 5 in that order. So 36 appears in print but
    // not on view, 0 the other way round, and without a usage both appear.
    EXPECT_EQ(shown_for("View"), "yynnn");
    EXPECT_EQ(shown_for("Print"), "nynyn");
    EXPECT_EQ(shown_for(nullptr), "yynyn");
}

TEST_F(InterpreterTest, ClosesProcessorOnce)
{
    // Static because the hook is a plain function pointer and cannot capture. It is set to 0
    // separately, as it would keep its value if the test ran again in the same process.
    static int closes;
    closes = 0;
    const auto make = [&] {
        auto proc = own(pdf_new_processor(ctx, sizeof(pdf_processor)));
        proc->close_processor = [](kx_context *, pdf_processor *) { ++closes; };
        return proc;
    };
    EXPECT_THAT(messages_of([&] { make().reset(); }), HasSubstr("dropping unclosed PDF processor"));
    const auto proc = make();
    pdf_close_processor(ctx, proc.get());
    pdf_close_processor(ctx, proc.get());
    // The first processor was dropped without being closed, which warns but does not call the
    // hook; the second was closed twice. One call in all is therefore expected.
    EXPECT_EQ(closes, 1);
}

TEST_F(InterpreterTest, MakesAndUpdatesForms)
{
    const auto doc = open(file);
    const auto form = own(pdf_new_xobject(ctx, doc.get(), {0, 0, 2, 3}, kx_identity, parse("<<>>", doc.get()).get(),
                                          buffer_of("q Q").get()));
    EXPECT_STREQ(pdf_dict_get_name(ctx, form.get(), PDF_NAME(Subtype)), "Form");
    EXPECT_TRUE(pdf_xobject_resources(ctx, form.get()));

    // Null resources remove the entry that the new form had, rather than leaving the old one in
    // place.
    pdf_update_xobject(ctx, doc.get(), form.get(), {0, 0, 4, 5}, kx_scale(2, 2), nullptr, buffer_of("n").get());
    EXPECT_FALSE(pdf_xobject_resources(ctx, form.get()));
    EXPECT_EQ(pdf_xobject_bbox(ctx, form.get()).y1, 5);
    EXPECT_EQ(pdf_xobject_matrix(ctx, form.get()).a, 2);
    EXPECT_EQ(data_of(doc.get(), pdf_to_num(ctx, form.get())), "n");
}

} // namespace
} // namespace kx::test
