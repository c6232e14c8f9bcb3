/*
 * Runs JavaScript snippets inside small PDFs built in memory and checks what comes out of them:
 * alert text, warnings, or the field values the library holds afterwards. Most tests share a
 * fixture with the fields a and b, whose alert callback appends to a string; a helper clears that
 * string, executes a script and returns what was collected. Many tests are tables of input and
 * expected text, and some first open an event on field a from C++. The last ones cover errors,
 * interrupted scripts and the passage between UTF-16 units and UTF-8.
 */
#include "helpers/pdf_builder.h"
#include "helpers/utf8.h"
#include "kelvo/pdf/form.h"
#include "kelvo/pdf/javascript.h"
#include "pdf/edit/form/field_tree.h"
#include "pdf/edit/script/bridge.h"

using namespace kx::test;

namespace {

/// The messages of the alerts that scripts send.
void collect_alerts(kx_context *, pdf_document *, pdf_doc_event *event, void *user)
{
    // Other kinds of document event arrive here too, so the alert member is read only after the
    // type is known. Appending lets one script alert twice: a refusal message followed by '|0'
    // comes back as one string.
    if (event->type == PDF_DOCUMENT_EVENT_ALERT)
        *static_cast<std::string *>(user) += event->u.alert.message;
}

class PdfScriptTest : public PdfTest {
protected:
    /// A form with the text fields a, b and total.
    void SetUp() override
    {
        // The values 2 here and 4 below are what the AFSimple_Calculate cases work on: average 3,
        // product 8, minimum 2, sum 6.
        const int a = file_.add("<</FT/Tx/T(a)/V(2)/Rect[0 0 50 20]/Subtype/Widget>>");
        const int b = file_.add("<</FT/Tx/T(b)/V(4)/Rect[0 20 50 40]/Subtype/Widget>>");
        // The field list needs object numbers, so both fields are added before the catalog entry
        // is written.
        file_.catalog_entries = "/AcroForm<</Fields[" + ref(a) + " " + ref(b) + "]>>";
        file_.add_page();
        doc_ = open(file_);
        pdf_set_doc_event_callback(ctx, doc_.get(), collect_alerts, &alerts_);
        // Scripting is enabled before any test hands doc_->js to the library.
        pdf_enable_js(ctx, doc_.get());
    }

    /// What the script gives to app.alert.
    std::string run(const std::string &script)
    {
        // The callback only appends, so without this the alerts of the previous table row would
        // stand in front of the new ones.
        alerts_.clear();
        // An ordinary script error ends as a warning, and the caller gets whatever was alerted
        // before it. A stop requested through the run's progress is thrown out of here instead.
        pdf_js_execute(ctx, doc_->js, script.c_str());
        return alerts_;
    }

    /// The text of an expression.
    std::string value_of(const std::string &expression) { return run("app.alert(String(" + expression + "))"); }

    PdfBuilder file_;
    kx::Ref<pdf_document> doc_;
    std::string alerts_;
};

} // namespace

TEST_F(PdfScriptTest, UtilFormatsDatesTemplatesAndNumbers)
{
    // Months count from 0 in Date, so (2024, 2, 5) is 5 March. Backslashes are halved by C++ and
    // again by JavaScript: the fourth printx-style template reaches the function as <X\X?*, where
    // X takes 'A' in lower case, \X is a literal X, ? takes 'b' and * takes the rest. In printf
    // the digit after the comma picks the separators: 0 gives 1,234.50, 2 gives 1.234,50 and 3
    // gives 1234567,3. Negative hexadecimal is a sign and a magnitude, and an argument that is not
    // passed prints as nothing.
    const std::pair<const char *, const char *> cases[] = {
        {"util.printd('mmm d, yyyy', new Date(2024, 2, 5))", "Mar 5, 2024"},
        {"util.printd('yy/yyyy', new Date(2005, 0, 1))", "05/2005"},
        {"util.printd('dddd ddd mmmm mm m dd d', new Date(2024, 2, 5))", "Tuesday Tue March 03 3 05 5"},
        {"util.printd('HH:MM:ss tt h hh H M s t yyy', new Date(2024, 2, 5, 13, 4, 9))",
         "13:04:09 pm 1 01 13 4 9 p yyy"},
        {"util.printd('h tt', new Date(2024, 2, 5, 0, 0, 0))", "12 am"},
        {"util.printd('mm', null)", "null"},
        {"util.printx('(999) 999-9999', '555 123 4567')", "(555) 123-4567"},
        {"util.printx('>AAA', 'abc')", "ABC"},
        {"util.printx('<X\\\\X?*', 'Ab-c de')", "aXb-c de"},
        {"util.printf('%,0.2f', 1234.5)", "1,234.50"},
        {"util.printf('%,2.2f', 1234.5)", "1.234,50"},
        {"util.printf('%,3.1f|%,1d', 1234567.25, 1234567)", "1234567,3|1234567"},
        {"util.printf('%,0d', 0)", "0"},
        {"util.printf('%,0d', 1234567)", "1,234,567"},
        {"util.printf('%05d', 42)", "00042"},
        {"util.printf('%+06d|%06d|% d', 42, -42, 7)", "+00042|-00042| 7"},
        {"util.printf('%x|%x|%x', 255, 0, -26)", "FF|0|-1A"},
        {"util.printf('%.2f|%.2f|%.2f', 5, 1.239, 1e-7)", "5.00|1.24|0.00"},
        {"util.printf('%.1f|%.3f', -2.96, 2.5)", "-3.0|2.500"},
        {"util.printf('%5s|%s|%d', 'ab', 'x')", "   ab|x|"},
        {"util.printf()", ""},
        {"util.printf('%d items', 3.9)", "3 items"},
    };
    // The expression is printed on failure because all rows share one test, and EXPECT lets the
    // rows after a failed one run.
    for (const auto &[expression, expected] : cases)
        EXPECT_EQ(value_of(expression), expected) << expression;
}

TEST_F(PdfScriptTest, ConstantsColoursAndErrorsAreThere)
{
    // String() joins arrays with commas and flattens nested ones, so color.gray shows as G,0.5.
    // Going from CMYK to RGB, black is added to each ink before the complement: 0.5 + 0.25 leaves
    // red 0.25. The way from RGB to CMYK is a plain complement with black 0. An unknown target
    // space returns the colour as it was, and equality holds across colour spaces.
    const std::pair<const char *, const char *> cases[] = {
        {"[border.b, border.d, border.i, border.s, border.u]", "beveled,dashed,inset,solid,underline"},
        {"[display.visible, display.hidden, display.noPrint, display.noView]", "0,1,2,3"},
        {"[font.Cour, font.HelvBI, font.Symbol, font.TimesI, font.ZapfD]",
         "Courier,Helvetica-BoldOblique,Symbol,Times-Italic,ZapfDingbats"},
        {"[highlight.i, highlight.n, highlight.o, highlight.p]", "invert,none,outline,push"},
        {"[position.textOnly, position.iconTextH, position.overlay, scaleHow.anamorphic, scaleWhen.tooSmall]",
         "0,4,6,1,3"},
        {"[style.ch, style.ci, style.cr, style.di, style.sq, style.st]", "check,circle,cross,diamond,square,star"},
        {"[zoomtype.fitH, zoomtype.fitP, zoomtype.fitV, zoomtype.fitW, zoomtype.none, zoomtype.pref, zoomtype.refW]",
         "FitHeight,FitPage,FitVisibleWidth,FitWidth,NoVary,Preferred,ReflowWidth"},
        {"[Kelvo.dateFormats.length, Kelvo.dateFormats[13], Kelvo.timeFormats[3], Kelvo.monthName[11]]",
         "14,m/d/yy HH:MM,h:MM:ss tt,December"},
        {"[app.viewerType, app.language, app.plugIns.length, app.viewerVersion]", "Reader,ENU,0,NaN"},
        {"[color.transparent, color.gray, color.dkGray, color.magenta]", "T,G,0.5,G,0.25,CMYK,0,1,0,0"},
        {"color.convert(['CMYK', 0, 0, 0, 1], 'G')", "G,0"},
        {"color.convert(['CMYK', 0.5, 0, 0.25, 0.25], 'RGB')", "RGB,0.25,0.75,0.5"},
        {"color.convert(['RGB', 1, 0, 0], 'G')", "G,0.3"},
        {"color.convert(['G', 0.25], 'CMYK')", "CMYK,0,0,0,0.75"},
        {"color.convert(['RGB', 1, 0.5, 0], 'CMYK')", "CMYK,0,0.5,1,0"},
        {"color.convert(color.red, 'X')", "RGB,1,0,0"},
        {"[color.equal(color.black, ['RGB', 0, 0, 0]), color.equal(color.red, color.blue), "
         "color.equal(color.white, ['CMYK', 0, 0, 0, 0])]",
         "true,false,true"},
        {"(function () { try { null.x; } catch (e) { return String(e).split(':')[0]; } })()", "TypeError"},
        {"String(new RangeError('too far')).indexOf('RangeError: too far')", "0"},
    };
    for (const auto &[expression, expected] : cases)
        EXPECT_EQ(value_of(expression), expected) << expression;
}

// The values sit on edges: 0.29 * 100 is slightly below 29 in binary floating point and must still
// print 29.00%, while 0.000000001 has an exponent in its text form and must come out as zero.
// Input that cannot be read, such as abc or 30 February, empties the value. AFSpecial_Format(2)
// picks its pattern by length, with an area code for ten digits and none for seven.
TEST_F(PdfScriptTest, FormatFunctionsChangeTheEventValue)
{
    // Each case stores a value in the event, runs one call and reads the value back.
    const std::tuple<const char *, const char *, const char *> cases[] = {
        {"1234.5", "AFNumber_Format(2, 0, 0, 0, '$', true)", "$1,234.50"},
        {"-3", "AFNumber_Format(2, 0, 2, 0, '$', true)", "($3.00)"},
        {"1234.5", "AFNumber_Format(1, 2, 0, 0, ' EUR', false)", "1.234,5 EUR"},
        {"1234.5", "AFNumber_Format(0, 1, 0, 0, '', false)", "1235"},
        {"0.29", "AFPercent_Format(2, 0)", "29.00%"},
        {"0.000000001", "AFPercent_Format(2, 0)", "0.00%"},
        {"abc", "AFPercent_Format(2, 0)", ""},
        {"5551234567", "AFSpecial_Format(2)", "(555) 123-4567"},
        {"1234567", "AFSpecial_Format(2)", "123-4567"},
        {"123456789", "AFSpecial_Format(3)", "123-45-6789"},
        {"123456789", "AFSpecial_Format(1)", "12345-6789"},
        {"3/5/2024", "AFDate_FormatEx('mmmm d, yyyy')", "March 5, 2024"},
        {"2/30/2024", "AFDate_FormatEx('m/d/yyyy')", ""},
        {"3/5/2024", "AFDate_Format(1)", "3/5/24"},
        {"kept", "event.value = AFMergeChange(event) + '!'", "kept!"},
        {"1:30 pm", "AFTime_Format(0)", "13:30"},
        {"12:15:07 am", "AFTime_FormatEx('HH:MM:ss')", "00:15:07"},
        {"ignored", "AFSimple_Calculate('AVG', 'a, b')", "3"},
        {"ignored", "AFSimple_Calculate('PRD', ['a', 'b'])", "8"},
        {"ignored", "AFSimple_Calculate('MIN', 'b,a')", "2"},
        {"ignored", "AFSimple_Calculate('SUM', 'a, b')", "6"},
    };
    for (const auto &[value, call, expected] : cases) {
        // The value is pasted into a single-quoted literal, so a row's value must not contain a
        // quote or a backslash.
        const std::string script = "event.value = '" + std::string{value} + "'; " + call + "; event.value";
        EXPECT_EQ(run(script + "; app.alert(event.value)"), expected) << call << " of " << value;
    }
}

TEST_F(PdfScriptTest, ParsingReadsNumbersTimesAndDates)
{
    // A null or undefined array element joins as empty text, which is how refused input shows: two
    // refused times give a single comma. Month numbers start at 0, so Mar is 2, and jan in lower
    // case is not matched. A date without a time lands on 12 o'clock, and one without a year takes
    // the current year. Two-digit years split by century, 99 to 1999 and 24 to 2024, but yyyy does
    // not accept two digits.
    const std::pair<const char *, const char *> cases[] = {
        {"[AFMakeNumber('12.5'), AFMakeNumber('-7'), AFMakeNumber('.25'), AFMakeNumber('x'), AFMakeNumber('1,234,5')]",
         "12.5,-7,0.25,,NaN"},
        {"AFExtractTime('3/4/24 10:15 pm')", "3/4/24  ,10:15pm"},
        {"[AFParseDateOrder('dd-mm'), AFParseDateOrder('yy-mm-dd')]", "dmy,ymd"},
        {"[AFMatchMonth('5 Mar'), AFMatchMonth('jan')]", "2,"},
        {"util.printd('HH:MM:ss', AFParseTime('1:30 pm', new Date(2024, 0, 1)))", "13:30:00"},
        {"util.printd('HH:MM:ss', AFParseTime('12:15 am', new Date(2024, 0, 1)))", "00:15:00"},
        {"[AFParseTime('25:00', new Date(2024, 0, 1)), AFParseTime('7', new Date(2024, 0, 1))]", ","},
        {"util.printd('yyyy-mm-dd HH', AFParseDateEx('Jan 5, 2023', 'mmm d, yyyy'))", "2023-01-05 12"},
        {"util.printd('mm-dd', AFParseDateEx('Jan 5', 'mmm d')) + (AFParseDateEx('Jan 5', 'mmm d').getFullYear() == "
         "new Date().getFullYear())",
         "01-05true"},
        {"util.printd('yyyy-mm-dd', AFParseDateEx('31.1.99', 'dd.mm.yy'))", "1999-01-31"},
        {"util.printd('yyyy-mm-dd', AFParseDateEx('2/29/24', 'm/d/yy'))", "2024-02-29"},
        {"[AFParseDateEx('2/30/2024', 'm/d/yyyy'), AFParseDateEx('1/5/24', 'm/d/yyyy'), AFParseDateEx('1 2 3 4', "
         "'m/d/y')]",
         ",,"},
    };
    for (const auto &[expression, expected] : cases)
        EXPECT_EQ(value_of(expression), expected) << expression;
}

TEST_F(PdfScriptTest, KeystrokeAndValidateFunctionsRefuseWithAnAlert)
{
    // The expected text is the alert, if there was one, then a bar and the answer, so '|1' means
    // accepted in silence. The value %s%d shows that what the user typed is copied into the
    // message and not read as a format. The text 1,5 passes with separator style 2, where the
    // comma is the decimal sign, and fails with style 0.
    const std::tuple<const char *, const char *, const char *> cases[] = {
        {"20", "AFRange_Validate(true, 0, true, 10)",
         "The entered value (20) must be greater than or equal to 0 and less than or equal to 10|0"},
        {"5", "AFRange_Validate(true, 0, true, 10)", "|1"},
        {"%s%d", "AFRange_Validate(true, '5', false, 0)",
         "The entered value (%s%d) must be greater than or equal to 5|0"},
        {"-1", "AFRange_Validate(false, 0, true, -2)", "The entered value (-1) must be less than or equal to -2|0"},
        {"12a", "AFNumber_Keystroke(2, 0, 0, 0, '', true)",
         "The value entered (12a) does not match the format of the field [ a ]|0"},
        {"1,5", "AFNumber_Keystroke(2, 2, 0, 0, '', true)", "|1"},
        {"1,5", "AFPercent_Keystroke(2, 0)", "The value entered (1,5) does not match the format of the field [ a ]|0"},
        {"13/45/2024", "AFDate_KeystrokeEx('m/d/yyyy')",
         "The date/time entered (13/45/2024) does not match the format (m/d/yyyy) of the field [ a ]|0"},
        {"13/45/24", "AFDate_Keystroke(2)",
         "The date/time entered (13/45/24) does not match the format (mm/dd/yy) of the field [ a ]|0"},
        {"12345-678", "AFSpecial_Keystroke(1)",
         "The value entered (12345-678) does not match the format of the field [ a ]|0"},
        {"(555) 123-4567", "AFSpecial_Keystroke(2)", "|1"},
        {"99:99", "AFTime_Keystroke(0)", "The value entered (99:99) does not match the format of the field [ a ]|0"},
    };
    for (const auto &[value, call, expected] : cases) {
        pdf_obj *field = pdf_form_find_by_path(ctx, doc_.get(), pdf::form_fields(ctx, doc_.get()), "a");
        // The event has field a as its target, which is where the name in the messages comes from.
        // Each row opens its own, so a refusal in one row does not carry over to the next.
        const pdf::ScopedEvent event{ctx, doc_->js, field, value};
        EXPECT_EQ(run(std::string{call} + "; app.alert('|' + (event.rc ? 1 : 0))"), expected)
            << call << " of " << value;
    }
}

TEST_F(PdfScriptTest, TemplatesAndNegativeNumbersShapeTheTargetField)
{
    // What is alerted, then the value and the answer.
    const std::tuple<const char *, const char *, const char *> cases[] = {
        {"123abc", "AFSpecial_KeystrokeEx('>999-AAA')", "|123-ABC|1"},
        {"(5", "AFSpecial_KeystrokeEx('\\(9')", "|(5|1"},
        {"12x", "AFSpecial_KeystrokeEx('999')",
         "The value entered (12x) does not match the format of the field [ a ] should be 999|12x|0"},
        {"12345", "AFSpecial_Keystroke(0)", "|12345|1"},
        {"123 45 6789", "AFSpecial_Keystroke(3)", "|123 45 6789|1"},
        {"-3", "AFNumber_Format(2, 0, 1, 0, '', false)", "|3.00|1"},
    };
    // One lookup serves both loops, and the second reads the appearance string back from this same
    // object.
    pdf_obj *field = pdf_form_find_by_path(ctx, doc_.get(), pdf::form_fields(ctx, doc_.get()), "a");
    for (const auto &[value, call, expected] : cases) {
        // Keystroke functions may rewrite the value as well as judge it: 123abc under >999-AAA
        // gains the dash and capitals, whereas the refused 12x stays as typed. Negative style 1
        // drops the minus sign, since colour carries it.
        const pdf::ScopedEvent event{ctx, doc_->js, field, value};
        EXPECT_EQ(run(std::string{call} + "; app.alert('|' + event.value + '|' + (event.rc ? 1 : 0))"), expected)
            << call << " of " << value;
    }

    // Negative styles 1 and 3 colour the field red, and a positive value black again.
    const std::pair<const char *, const char *> colours[] = {{"-3", "(/Helv 12 Tf 1 0 0 rg)"}, {"3", "(/Helv 12 Tf)"}};
    // The order of the rows matters: -3 has to set the red first, so that 3 can show it being
    // taken away again. Field a is built without a DA entry, so both strings result from
    // formatting.
    for (const auto &[value, da] : colours) {
        const pdf::ScopedEvent event{ctx, doc_->js, field, value};
        // The alert text is of no interest here; the call is made for its effect on the field.
        run("AFNumber_Format(0, 0, 3, 0, '', false)");
        EXPECT_EQ(print(pdf_dict_get(ctx, field, PDF_NAME(DA))), da) << value;
    }
}

TEST_F(PdfScriptTest, ScriptErrorsBecomeWarningsAndScriptsGoOn)
{
    // The failures are a script that does not parse, a calculation over a field that does not
    // exist, and a value read from the prototype, which has no field behind it. The sum runs in
    // the same engine afterwards to show that none of them left it unusable.
    const std::string messages = messages_of([&] {
        run("x = ;");
        run("AFSimple_Calculate('SUM', 'nothing')");
        run("Object.getPrototypeOf(this.getField('a')).value");
        EXPECT_EQ(value_of("1 + 1"), "2");
    });
    EXPECT_THAT(messages, HasSubstr("SyntaxError"));
    EXPECT_THAT(messages, HasSubstr("TypeError"));
    EXPECT_THAT(messages, HasSubstr("not a Field"));
}

TEST_F(PdfScriptTest, AScriptStopsWithTheRunThatSetItOff)
{
    kx_progress progress{.abort = 1};
    // The abort flag is already set but not yet attached to the context, so it has no effect, and
    // the endless loop ends at the step limit with a warning only.
    EXPECT_EQ(messages_of([&] { run("for (;;) {}"); }), "warning: script took too many steps\n");
    {
        // Attaches the progress for this block only; the earlier pointer is back when the block
        // ends.
        const kx::ScopedValue running{ctx->run_progress, &progress};
        EXPECT_EQ(messages_of([&] {
                      // The script catches whatever its inner loop throws and starts over, so this
                      // passes only if a stop cannot be held by the script's own try. Unlike the
                      // step limit, it reaches the caller as an error.
                      EXPECT_EQ(error_of([&] { run("for (;;) try { for (;;) {} } catch (e) {}"); }), "script stopped");
                      EXPECT_EQ(kx_caught(ctx), KX_ERROR_ABORT);
                  }),
                  "warning: script stopped\n");
    }
    // The engine survives the stop, and with the progress detached the set flag no longer matters.
    EXPECT_EQ(value_of("1 + 1"), "2");
}

TEST_F(PdfTest, ScriptTextsAreUtf16UnitsInsideAndUtf8OutsideWithEachPairOneCharacter)
{
    // The field e holds "A" and an emoji, from a UTF-16 text string; the calculation script of n counts the units of
    // an emoji written in the script itself, in a text string marked as UTF-8.
    PdfBuilder file;
    // FEFF marks the string as UTF-16, 0041 is A, and D83D DE00 is the pair for U+1F600.
    const int emoji = file.add("<</FT/Tx/T(e)/V<FEFF0041D83DDE00>/Rect[0 0 50 20]/Subtype/Widget>>");
    const int written = file.add("<</FT/Tx/T(w)/Rect[0 20 50 40]/Subtype/Widget>>");
    // The bytes EF BB BF mark the script text as UTF-8. The field must also be listed under CO
    // below, the calculation order, for recalculation to run its script.
    const int counted = file.add("<</FT/Tx/T(n)/Rect[0 40 50 60]/Subtype/Widget/AA<</C<</S/JavaScript"
                                 "/JS(\xEF\xBB\xBF"
                                 "event.value = \"\xF0\x9F\x98\x80\".length)>>>>>>");
    file.catalog_entries =
        "/AcroForm<</Fields[" + ref(emoji) + " " + ref(written) + " " + ref(counted) + "]/CO[" + ref(counted) + "]>>";
    file.add_page();
    const auto doc = open(file);
    pdf_enable_js(ctx, doc.get());
    const auto value_of = [&](int num) {
        const auto field = own(pdf_load_object(ctx, doc.get(), num));
        // The returned text belongs to the caller, so it is copied before being freed.
        char *value = pdf_field_value(ctx, doc.get(), field.get());
        std::string copy = value;
        kx_free(ctx, value);
        return copy;
    };
    const auto run = [&](const std::string &script) { pdf_js_execute(ctx, doc->js, script.c_str()); };

    const std::string original = "A\xF0\x9F\x98\x80";
    ASSERT_EQ(value_of(emoji), original);
    // Two characters make three units, and unit 1 is the first half of the pair: 0xD83D is 55357.
    // The right side is evaluated in full before the assignment changes the value.
    run("var e = this.getField('e'); e.value = e.value + '|' + e.value.length + '|' + e.value.charCodeAt(1);");
    EXPECT_EQ(value_of(emoji), original + "|3|55357");
    // Splitting at the bar gives back the first part, which must still hold the pair whole after a
    // second trip through the script.
    run("var e = this.getField('e'); e.value = e.value.split('|')[0];");
    EXPECT_EQ(decode_strictly(value_of(emoji)), U"A\U0001F600");

    pdf_form_recalculate(ctx, doc.get());
    EXPECT_EQ(value_of(counted), "2");

    // What a script writes, and what the library then holds: pairs join, halves alone and out of order are U+FFFD.
    const std::pair<const char *, std::u32string_view> cases[] = {
        {"'\\uD83D\\uDE00'", U"\U0001F600"},
        {"'\\uD800'", U"\uFFFD"},
        {"'x\\uDE00\\uD83Dy\\uD83D'", U"x\uFFFD\uFFFDy\uFFFD"},
        {"'\\u00E9\\u20AC'", U"\u00E9\u20AC"},
        {"String.fromCharCode(0xDBFF, 0xDFFF)", U"\U0010FFFF"},
    };
    // Each half without a partner becomes one U+FFFD of its own: in the third row DE00 comes
    // before D83D, so the two do not join and give two replacements. DBFF with DFFF is the highest
    // pair and gives U+10FFFF.
    for (const auto &[text, expected] : cases) {
        run("this.getField('w').value = " + std::string{text});
        EXPECT_EQ(decode_strictly(value_of(written)), expected) << text;
    }

    // The same holds for the other ways out: a host's alert, and a script error's warning.
    std::string alert;
    // This replaces the gathering by a plain assignment, so only the last alert is kept. The
    // lambda captures nothing, as a C callback requires, and reaches the string through the user
    // pointer.
    pdf_set_doc_event_callback(
        ctx, doc.get(),
        [](kx_context *, pdf_document *, pdf_doc_event *event, void *user) {
            if (event->type == PDF_DOCUMENT_EVENT_ALERT)
                *static_cast<std::string *>(user) = event->u.alert.message;
        },
        &alert);
    run("app.alert('\\uD83D\\uDE00\\uD800')");
    EXPECT_EQ(decode_strictly(alert), U"\U0001F600\uFFFD");
    const std::string warning = messages_of([&] { run("throw new Error('\\uD83D\\uDE00\\uDC00')"); });
    EXPECT_TRUE(decode_strictly(warning)) << warning;
    // The warning has other text around the message, so the bytes of the emoji followed by those
    // of U+FFFD are searched for rather than compared with the whole.
    EXPECT_NE(warning.find("\xF0\x9F\x98\x80\xEF\xBF\xBD"), std::string::npos) << warning;
}
