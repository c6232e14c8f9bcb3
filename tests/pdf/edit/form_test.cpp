/*
 * Builds small PDF files in memory, opens them with an AcroForm and drives the form and script
 * functions on them, mostly comparing the resulting objects or values with exact text. The fixture
 * adds the form dictionary to the catalog, opens the file and installs a callback that turns
 * document events into lines of a log, so a test can see what a script asked of its host. Objects
 * refer to each other by fixed numbers, so the order in which a test adds them to the builder
 * matters. Tests that execute a script call pdf_enable_js first and then pass on doc->js.
 */
#include "helpers/pdf_builder.h"
#include "kelvo/pdf/form.h"
#include "kelvo/pdf/javascript.h"
#include "pdf/edit/form/field_tree.h"
#include "pdf/edit/script/bridge.h"

using namespace kx::test;

namespace {

/// Writes down each event as one line.
void log_event(kx_context *, pdf_document *, pdf_doc_event *event, void *user)
{
    // The pointer is the one that open_form registers, the address of the fixture's log_, so
    // events of a whole test gather in one string.
    std::string &log = *static_cast<std::string *>(user);
    switch (event->type) {
    case PDF_DOCUMENT_EVENT_ALERT:
        log += std::string{"alert "} + event->u.alert.message + "|" + event->u.alert.title + "\n";
        // The script gets this number as the result of app.alert.
        // ScriptObjectsReachFieldsAndTheHost compares it with 4 before it shows its next alert.
        event->u.alert.button_pressed = 4;
        break;
    case PDF_DOCUMENT_EVENT_MAIL_DOC: {
        const pdf_mail_doc_event &mail = event->u.mail_doc;
        // The brackets keep empty parts visible: a mail that has just the subject hi reads
        // [][][][hi][] after the flag.
        log += "mail " + std::to_string(mail.ask_user) + " [" + mail.to + "][" + mail.cc + "][" + mail.bcc + "][" +
               mail.subject + "][" + mail.message + "]\n";
        break;
    }
    default:
        log += "event " + std::to_string(event->type) + "\n";
        break;
    }
}

class PdfFormTest : public PdfTest {
protected:
    kx::Ref<pdf_document> open_form(PdfBuilder &file, const std::string &fields, const std::string &more = "")
    {
        // Appends, so that entries a test has put in the catalog before, such as the Names tree of
        // document scripts, stay. The text in more lands inside the form dictionary, where one
        // test puts the calculation order.
        file.catalog_entries += "/AcroForm<</Fields[" + fields + "]" + more + ">>";
        // A next number of 3 means that the builder has no page yet. The page takes that number,
        // so in a test that adds its page first the other objects begin at 4.
        if (file.next_number() == 3)
            file.add_page();
        auto doc = open(file);
        // The log is a member of the fixture and so outlives the document, which the test body
        // holds.
        pdf_set_doc_event_callback(ctx, doc.get(), log_event, &log_);
        return doc;
    }

    // Searches from the roots of the form by a dotted path such as b.c. The result is null when no
    // field matches. It is not owned: callers keep the document alive and do not drop it.
    pdf_obj *field(pdf_document *doc, const char *name)
    {
        return pdf_form_find_by_path(ctx, doc, pdf::form_fields(ctx, doc), name);
    }

    // The string that comes back belongs to the caller. own frees it at the end of the statement,
    // after the std::string has copied the bytes.
    std::string value(pdf_document *doc, const char *name)
    {
        return kx::own(ctx, pdf_field_value(ctx, doc, field(doc, name))).get();
    }

    // Loading gives a reference that must be dropped, which the returned Ref does. When a check
    // uses the result as a temporary, it lives to the end of the full expression, long enough for
    // what is read from it.
    kx::Ref<pdf_obj> object(pdf_document *doc, int num) { return own(pdf_load_object(ctx, doc, num)); }

    std::string log_;
};

} // namespace

// Objects 4 and 5 are each other's parent and kid, 4 is its own kid as well, and 6 has itself as
// its only kid. A walk that did not notice where it had been would not return, neither down the
// kids nor up the parents.
TEST_F(PdfFormTest, CyclesInTheFieldTreeEndEveryWalk)
{
    PdfBuilder file;
    file.add_page();
    file.set(4, "<</T(a)/FT/Tx/DV(d)/V(v)/Kids[5 0 R 4 0 R]/Parent 5 0 R>>");
    file.set(5, "<</T(b)/Parent 4 0 R/Kids[4 0 R]/DV(e)/V(w)>>");
    file.set(6, "<</T(r)/FT/Btn/Ff 32768/Kids[6 0 R]>>");
    const auto doc = open_form(file, "4 0 R 6 0 R");

    const auto a_ref = object(doc.get(), 4);
    pdf_obj *a = a_ref.get();
    EXPECT_EQ(error_of([&] { pdf_form_mark_tree_dirty(ctx, doc.get(), a); }), "");
    EXPECT_EQ(error_of([&] { pdf_form_restore_default_tree(ctx, doc.get(), a); }), "");
    EXPECT_EQ(error_of([&] { pdf_form_apply_reset(ctx, doc.get(), nullptr, 0); }), "");
    // Object 4 starts with the value v and the default d. The restore and the reset both put the
    // default in place of the value, so d is left after the two.
    EXPECT_EQ(print(pdf_dict_get(ctx, a, PDF_NAME(V))), "(d)");
    // The climb goes from a to its parent b and stops there, because the parent of b is a again.
    EXPECT_EQ(kx::own(ctx, pdf_form_full_name(ctx, doc.get(), a)).get(), std::string{"b.a"});
    // Without a list the reset covers the whole form. Objects 4, 5 and 6 are found once each,
    // however many links lead to them.
    const kx::Ref targets{ctx, pdf_form_reset_targets(ctx, doc.get(), nullptr, 0)};
    EXPECT_EQ(pdf_array_len(ctx, targets.get()), 3);
    EXPECT_EQ(error_of([&] { pdf_form_get_display(ctx, doc.get(), object(doc.get(), 6).get()); }), "");
}

// The last argument of pdf_form_apply_reset decides what the list means: with 1 its fields are
// spared, with 0 they are the ones to reset.
TEST_F(PdfFormTest, ResetsKeepTheirExclusionsOutOfTheFile)
{
    PdfBuilder file;
    file.add_page();
    // A key called Exclude that comes with the file has no say. The list does not name a, so a
    // must go back to 0.
    file.set(4, "<</T(a)/FT/Tx/V(1)/DV(0)/Exclude true>>");
    file.set(5, "<</T(b)/FT/Tx/V(1)/DV(0)/Kids[6 0 R]>>");
    file.set(6, "<</T(c)/Parent 5 0 R/V(1)/DV(0)>>");
    file.set(7, "<</T(d)/FT/Tx/V(1)>>");
    const auto doc = open_form(file, "4 0 R 5 0 R 7 0 R");

    const auto list = parse("[(b)]", doc.get());
    pdf_form_apply_reset(ctx, doc.get(), list.get(), 1);
    EXPECT_EQ(value(doc.get(), "a"), "0");
    EXPECT_EQ(value(doc.get(), "b"), "1");
    // The list names just b, and its kid b.c is spared with it.
    EXPECT_EQ(value(doc.get(), "b.c"), "1");
    // Without a default there is nothing to go back to, so the value entry itself is removed.
    EXPECT_EQ(print(doc.get(), 7), "<</T(d)/FT/Tx>>");
    // The exact text shows that sparing b has left no marking key in its dictionary.
    EXPECT_EQ(print(doc.get(), 5), "<</T(b)/FT/Tx/V(1)/DV(0)/Kids[6 0 R]>>");

    pdf_form_apply_reset(ctx, doc.get(), list.get(), 0);
    // The kid follows its parent in this direction too: b.c goes from 1 to 0 though the list names
    // b alone.
    EXPECT_EQ(value(doc.get(), "b.c"), "0");
}

TEST_F(PdfFormTest, RestoringARadioShowsOnlyAStateThatAKidHas)
{
    PdfBuilder file;
    file.add_page();
    // The value is Off and the default is B, a state that kid 6 has and kid 5 lacks.
    file.set(4, "<</T(r)/FT/Btn/Ff 32768/V/Off/DV/B/Kids[5 0 R 6 0 R]>>");
    file.set(5, "<</Parent 4 0 R/Subtype/Widget/AS/A/AP<</N<</A 7 0 R/Off 7 0 R>>>>>>");
    file.set(6, "<</Parent 4 0 R/Subtype/Widget/AS/Off/AP<</N<</B 7 0 R/Off 7 0 R>>>>>>");
    // The builder gives this stream the next number, 7, which the appearances on both sides of it
    // refer to. Adding another object before it would break them.
    file.add_stream("/Subtype/Form/BBox[0 0 1 1]", "");
    file.set(8, "<</T(c)/FT/Btn/V(Yes)/DV(Yes)/AS/Off/AP<</N<</Yes 7 0 R/Off 7 0 R>>>>>>");
    const auto doc = open_form(file, "4 0 R 8 0 R");

    pdf_form_apply_reset(ctx, doc.get(), nullptr, 0);
    // Kid 5 knows A and Off, so for B it falls back to Off, while kid 6 has B and shows it. The
    // third field holds its default as a text string, (Yes), and still finds the state of that
    // name.
    EXPECT_EQ(print(pdf_dict_get(ctx, object(doc.get(), 5).get(), PDF_NAME(AS))), "/Off");
    EXPECT_EQ(print(pdf_dict_get(ctx, object(doc.get(), 6).get(), PDF_NAME(AS))), "/B");
    EXPECT_EQ(print(pdf_dict_get(ctx, object(doc.get(), 8).get(), PDF_NAME(AS))), "/Yes");

    // Storing picks the state by name as well.
    EXPECT_EQ(pdf_form_store_value(ctx, doc.get(), field(doc.get(), "c"), "Maybe"), 1);
    // No appearance is called Maybe, so the state becomes Off, while the value keeps the name that
    // was asked for.
    EXPECT_EQ(print(doc.get(), 8), "<</T(c)/FT/Btn/V/Maybe/DV(Yes)/AS/Off/AP<</N<</Yes 7 0 R/Off 7 0 R>>>>>>");
}

TEST_F(PdfFormTest, ButtonValuesAreTheNamesOfTheirStates)
{
    PdfBuilder file;
    file.add_page();
    file.set(4, "<</T(r)/FT/Btn/Ff 32768/V/B/Kids[5 0 R 6 0 R]>>");
    file.set(5, "<</Parent 4 0 R/Subtype/Widget/AS/Off/AP<</N<</A 7 0 R/Off 7 0 R>>>>>>");
    file.set(6, "<</Parent 4 0 R/Subtype/Widget/AS/B/AP<</N<</B 7 0 R/Off 7 0 R>>>>>>");
    file.add_stream("/Subtype/Form/BBox[0 0 1 1]", "");
    file.set(8, "<</T(c)/FT/Btn/V/Yes/AS/Yes/Subtype/Widget/AP<</N<</Yes 7 0 R/Off 7 0 R>>>>>>");
    file.set(9, "<</T(old)/FT/Btn/V(Yes)/AS/Yes/Subtype/Widget/AP<</N<</Yes 7 0 R/Off 7 0 R>>>>>>");
    file.set(10, "<</T(t)/FT/Tx/V/Yes>>");
    const auto doc = open_form(file, "4 0 R 8 0 R 9 0 R 10 0 R");

    // A text string, as earlier versions stored, reads the same; a name means nothing to a text field.
    EXPECT_EQ(value(doc.get(), "r"), "B");
    // Object 5 is a widget without a name or value of its own. It answers with its parent's B,
    // although its own state is Off.
    EXPECT_EQ(kx::own(ctx, pdf_field_value(ctx, doc.get(), object(doc.get(), 5).get())).get(), std::string{"B"});
    EXPECT_EQ(value(doc.get(), "c"), "Yes");
    EXPECT_EQ(value(doc.get(), "old"), "Yes");
    EXPECT_EQ(value(doc.get(), "t"), "");

    // The value goes to the field that has the name, the state to each widget.
    pdf_form_store_value(ctx, doc.get(), object(doc.get(), 5).get(), "A");
    EXPECT_EQ(print(pdf_dict_get(ctx, object(doc.get(), 4).get(), PDF_NAME(V))), "/A");
    EXPECT_EQ(print(pdf_dict_get(ctx, object(doc.get(), 5).get(), PDF_NAME(AS))), "/A");
    // Kid 6 has no state A, so choosing A turns off the button that was on.
    EXPECT_EQ(print(pdf_dict_get(ctx, object(doc.get(), 6).get(), PDF_NAME(AS))), "/Off");
    // The file held this value as text. Storing writes it back as a name.
    pdf_form_store_value(ctx, doc.get(), field(doc.get(), "old"), "Off");
    EXPECT_EQ(print(doc.get(), 9), "<</T(old)/FT/Btn/V/Off/AS/Off/Subtype/Widget/AP<</N<</Yes 7 0 R/Off 7 0 R>>>>>>");

    // Scripts read and write the same.
    pdf_enable_js(ctx, doc.get());
    pdf_js_execute(ctx, doc->js,
                   "var c = this.getField('c'); app.alert(c.value + ' ' + this.getField('r').value);"
                   "c.value = 'Off'; app.alert(c.value);");
    // The second value is A and no longer B because of the store above. The alerts give no title,
    // so nothing follows the bar.
    EXPECT_EQ(log_, "alert Yes A|\nalert Off|\n");
    EXPECT_EQ(print(doc.get(), 8), "<</T(c)/FT/Btn/V/Off/AS/Off/Subtype/Widget/AP<</N<</Yes 7 0 R/Off 7 0 R>>>>>>");
}

// A name of 126 bytes passes and one of 127 does not. The refusal must come before any change,
// since neither the value nor the state may differ afterwards.
TEST_F(PdfFormTest, AButtonStateTooLongForANameIsRefusedAndChangesNothing)
{
    PdfBuilder file;
    file.add_page();
    file.set(4, "<</T(c)/FT/Btn/V/Yes/AS/Yes/Subtype/Widget/AP<</N<</Yes 5 0 R/Off 5 0 R>>>>>>");
    file.add_stream("/Subtype/Form/BBox[0 0 1 1]", "");
    const auto doc = open_form(file, "4 0 R");

    const std::string longest(126, 'x');
    EXPECT_EQ(error_of([&] { pdf_form_store_value(ctx, doc.get(), field(doc.get(), "c"), (longest + "x").c_str()); }),
              "a button state is a name of at most 126 bytes");
    EXPECT_EQ(print(doc.get(), 4), "<</T(c)/FT/Btn/V/Yes/AS/Yes/Subtype/Widget/AP<</N<</Yes 5 0 R/Off 5 0 R>>>>>>");

    // The longest that is stored reads back from the saved file.
    pdf_form_store_value(ctx, doc.get(), field(doc.get(), "c"), longest.c_str());
    const auto buffer = kx::Ref{ctx, kx_new_buffer(ctx, 0)};
    const auto out = kx::Ref{ctx, kx_new_output_with_buffer(ctx, buffer.get())};
    pdf_write_document(ctx, doc.get(), out.get(), nullptr);
    // The output is closed before the buffer is read, so that everything written has arrived in
    // it.
    kx_close_output(ctx, out.get());
    // The buffer is declared before saved and is therefore released after it, so the bytes outlive
    // the document opened from them.
    const auto saved = open(std::string_view{reinterpret_cast<const char *>(buffer->data), buffer->len});
    EXPECT_EQ(value(saved.get(), "c"), longest);
}

TEST_F(PdfFormTest, ScriptsStayOffUntilEnabledAndTheirErrorsAreWarnings)
{
    PdfBuilder file;
    file.add_page();
    // This validation refuses whatever it is asked. A store thus shows whether scripts run: it
    // returns 1 while they are off and 0 once they are on.
    file.set(4, "<</T(a)/FT/Tx/V(1)/AA<</V<</S/JavaScript/JS(event.rc = 0)>>>>>>");
    // The first document script does not parse. The second must run all the same.
    const int first = file.add("<</S/JavaScript/JS(x = ;)>>");
    const int second = file.add("<</S/JavaScript/JS(app.alert\\('second', 0, 0, 'doc'\\))>>");
    file.catalog_entries = "/Names<</JavaScript<</Names[(1) " + ref(first) + " (2) " + ref(second) + "]>>>>";
    const auto doc = open_form(file, "4 0 R");

    EXPECT_EQ(pdf_form_store_value(ctx, doc.get(), field(doc.get(), "a"), "2"), 1);
    EXPECT_EQ(pdf_js_supported(ctx, doc.get()), 0);
    EXPECT_EQ(log_, "");

    const std::string warnings = messages_of([&] {
        pdf_enable_js(ctx, doc.get());
        // Enabling again must not run the document scripts again; the log below has a single
        // alert.
        pdf_enable_js(ctx, doc.get());
    });
    EXPECT_THAT(warnings, HasSubstr("SyntaxError"));
    EXPECT_EQ(log_, "alert second|doc\n");
    // The refused 3 leaves in place the 2 that was stored while scripts were off.
    EXPECT_EQ(pdf_form_store_value(ctx, doc.get(), field(doc.get(), "a"), "3"), 0);
    EXPECT_EQ(value(doc.get(), "a"), "2");

    pdf_disable_js(ctx, doc.get());
    // Disabling a second time must be harmless, and with scripts off the store of 4 is accepted
    // again.
    pdf_disable_js(ctx, doc.get());
    EXPECT_EQ(pdf_js_supported(ctx, doc.get()), 0);
    EXPECT_EQ(pdf_form_store_value(ctx, doc.get(), field(doc.get(), "a"), "4"), 1);
}

TEST_F(PdfFormTest, ScriptObjectsReachFieldsAndTheHost)
{
    PdfBuilder file;
    file.add_page();
    // Names are in PDFDocEncoding, and scripts see them in Unicode.
    file.set(4, "<</T(\\351t\\351)/FT/Tx/V(1)/Kids[5 0 R]>>");
    file.set(5, "<</T(x)/Parent 4 0 R/Subtype/Widget/Rect[0 0 10 10]>>");
    file.set(6, "<</T(button)/FT/Btn/Ff 65536/Subtype/Widget/Rect[0 0 10 10]>>");
    const auto doc = open_form(file, "4 0 R 6 0 R");
    pdf_enable_js(ctx, doc.get());

    // getField gives null for an unknown name, and typeof null is object in JavaScript, hence the
    // title of the first alert. The unknown style wavy leaves Beveled in place. The backslashes
    // are doubled for C++, so it is the interpreter that decodes the character escapes.
    pdf_js_execute(ctx, doc->js,
                   "var f = this.getField('\\u00e9t\\u00e9.x');"
                   "app.alert(f.name, 0, 0, typeof this.getField('none'));"
                   "f.borderStyle = border.d; app.alert(f.borderStyle);"
                   "f.borderStyle = 'Beveled'; f.borderStyle = 'wavy'; app.alert(f.borderStyle);"
                   "this.getField('button').buttonSetCaption('\\u20ac 5');"
                   "f.textColor = color.red; f.fillColor = ['G', 0.5];"
                   "app.alert({cMsg: 'named', cTitle: 't'} ) == 4 && app.alert('pressed');"
                   "this.mailDoc(false, 'to@example.com'); this.mailDoc({cSubject: 'hi'});");
    // The first mailDoc passes false for asking the user and logs 0. The second leaves that out
    // and logs 1.
    EXPECT_EQ(log_, "alert été.x|object\n"
                    "alert Dashed|\n"
                    "alert Beveled|\n"
                    "alert named|t\n"
                    "alert pressed|\n"
                    "mail 0 [to@example.com][][][][]\n"
                    "mail 1 [][][][hi][]\n");

    const auto button = object(doc.get(), 6);
    // The caption is compared after decoding, so the test does not fix the encoding in which the
    // euro sign is stored.
    pdf_obj *caption = pdf::get(ctx, button.get(), PDF_NAME(MK), PDF_NAME(CA));
    EXPECT_EQ(std::string{pdf_to_text_string(ctx, caption)}, "\u20ac 5");
    // The letter G announces a gray colour of one component, and just that component, 0.5, goes
    // into the array.
    EXPECT_EQ(print(pdf::get(ctx, object(doc.get(), 5).get(), PDF_NAME(MK), PDF_NAME(BG))), "[.5]");
}

TEST_F(PdfFormTest, NestedEventsKeepTheOuterValueAndAnswer)
{
    PdfBuilder file;
    file.add_page();
    // Validating a sets b, whose validation refuses; a is accepted all the same, with its own value.
    file.set(4, "<</T(a)/FT/Tx/AA<</V<</S/JavaScript/JS(this.getField\\('b'\\).value = 'x' + event.value)>>>>>>");
    file.set(5, "<</T(b)/FT/Tx/V(old)/AA<</V<</S/JavaScript/JS(event.value = 'changed'; event.rc = 0)>>>>>>");
    file.set(6, "<</T(sum)/FT/Tx/AA<</C<</S/JavaScript/JS(AFSimple_Calculate\\('SUM', 'a'\\))>>>>>>");
    const auto doc = open_form(file, "4 0 R 5 0 R 6 0 R", "/CO[6 0 R]");
    pdf_enable_js(ctx, doc.get());

    // Storing 7 runs the validation of a, which tries to put x7 in b. The inner event ends with
    // the value changed and the answer 0. Both must be gone when the outer event goes on, or a
    // would be refused or get the wrong text.
    EXPECT_EQ(pdf_form_store_value(ctx, doc.get(), field(doc.get(), "a"), "7"), 1);
    EXPECT_EQ(value(doc.get(), "a"), "7");
    EXPECT_EQ(value(doc.get(), "b"), "old");
    // The calculation order names object 6, so accepting a runs its script as well: the sum over a
    // alone is 7.
    EXPECT_EQ(value(doc.get(), "sum"), "7");
    // Once the outermost event is over, no field may stay behind as its target.
    EXPECT_EQ(doc->js->event.target, nullptr);
}

TEST_F(PdfFormTest, RunningOutOfMemoryInScriptsNeverEndsTheProcess)
{
    PdfBuilder file;
    file.add_page();
    file.set(4,
             "<</T(a)/FT/Tx/V(1)/AA<</V<</S/JavaScript/JS(event.value = util.printf\\('%.2f', event.value\\))>>>>>>");
    const auto doc = open_form(file, "4 0 R");

    // Running out while the interpreter is set up, at a few points from its start to the end of the library.
    for (const size_t granted : {size_t{1}, size_t{40}, size_t{400}, size_t{4000}}) {
        // Setting up must fail as a whole at each of these points. The caller gets an error and
        // the document still counts as having no scripts, so the next round starts from the same
        // state.
        allocator.fail_after(granted);
        const std::string error = error_of([&] { pdf_enable_js(ctx, doc.get()); });
        // Allocation works again before the checks and the next round.
        allocator.stop_failing();
        EXPECT_THAT(error, HasSubstr("cannot initialize javascript engine")) << granted;
        EXPECT_EQ(pdf_js_supported(ctx, doc.get()), 0);
    }

    pdf_enable_js(ctx, doc.get());
    fail_each_allocation([&] { pdf_form_store_value(ctx, doc.get(), field(doc.get(), "a"), "2"); });
    // The interpreter that went through those failures must still do its work: the validation
    // formats 3 as 3.00.
    EXPECT_EQ(pdf_form_store_value(ctx, doc.get(), field(doc.get(), "a"), "3"), 1);
    EXPECT_EQ(value(doc.get(), "a"), "3.00");
}

TEST_F(PdfFormTest, FieldNamesAreTextInEveryEncodingAndFindTheirFields)
{
    PdfBuilder file;
    file.add_page();
    // "Größe" and its kid "税" in UTF-16 with its mark, as most form tools write names; "Ω" in UTF-8 with its mark;
    // "été" in PDFDocEncoding.
    file.set(4, "<</T<FEFF0047007200F600DF0065>/FT/Tx/Kids[5 0 R]>>");
    file.set(5, "<</T<FEFF7A0E>/Parent 4 0 R/Subtype/Widget/Rect[0 0 10 10]>>");
    file.set(6, "<</T<EFBBBFCEA9>/FT/Tx/Subtype/Widget/Rect[0 0 10 10]>>");
    file.set(7, "<</T(\\351t\\351)/FT/Tx/Subtype/Widget/Rect[0 0 10 10]>>");
    const auto doc = open_form(file, "4 0 R 6 0 R 7 0 R");
    const struct {
        const char *path;
        int num;
    } cases[] = {
        {"Größe", 4}, {"Größe.税", 5},  {"Ω", 6},
        {"été", 7},   {"\xe9t\xe9", 7}, // the bytes of the file, as callers may already pass them
    };
    for (const auto &test : cases) {
        pdf_obj *found = field(doc.get(), test.path);
        // A null result ends the test here, before its number is asked for.
        ASSERT_NE(found, nullptr) << test.path;
        EXPECT_EQ(pdf_to_num(ctx, found), test.num) << test.path;
    }
    // Ω exists, but as a root and not below Größe, and Gr is no more than the start of a name.
    // Neither path may match.
    EXPECT_EQ(field(doc.get(), "Größe.Ω"), nullptr);
    EXPECT_EQ(field(doc.get(), "Gr"), nullptr);

    const auto name_of = [&](int num) {
        return std::string{kx::own(ctx, pdf_form_full_name(ctx, doc.get(), object(doc.get(), num).get())).get()};
    };
    // Full names come back in UTF-8 whatever encoding the file used, the parent's part before the
    // kid's.
    EXPECT_EQ(name_of(5), "Größe.税");
    EXPECT_EQ(name_of(6), "Ω");
    EXPECT_EQ(name_of(7), "été");

    pdf_enable_js(ctx, doc.get());
    // The script spells the path of object 5 with escapes. The alert shows that getField and the
    // name property agree with the path used above.
    pdf_js_execute(ctx, doc->js, "app.alert(this.getField('Gr\\u00f6\\u00dfe.\\u7a0e').name);");
    EXPECT_EQ(log_, "alert Größe.税|\n");
}
