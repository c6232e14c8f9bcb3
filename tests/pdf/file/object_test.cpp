/*
 * Checks the object layer on its own: names, numbers, comparison, editing of arrays and
 * dictionaries, copying, marks and memos, and text strings. Most tests parse a piece of PDF text,
 * edit it and compare the printed result, so an expected string also fixes the order of entries
 * and the form of numbers. Values passed to the functions ending in _drop are handed over, and
 * results the test has to release are wrapped in own.
 */
#include "helpers/pdf_builder.h"
#include "pdf/file/object/text_string.h"

#include <climits>

using namespace kx::test;
using namespace std::string_literals;

using PdfObject = PdfTest;

TEST_F(PdfObject, BuiltInNamesAreUniqueConstants)
{
    const size_t requests = allocator.requests();
    // Built-in names are small integers cast to pointers, so looking one up by its text must give
    // back the same handle and allocate nothing.
    for (uintptr_t handle = PDF_INDEX_FALSE + 1; handle < PDF_OBJ_STATIC_END; ++handle) {
        auto *name = reinterpret_cast<pdf_obj *>(handle);
        EXPECT_EQ(pdf_new_name(ctx, pdf_to_name(ctx, name)), name);
    }
    EXPECT_EQ(allocator.requests(), requests);
    // A name added to the built-in table before Type, or anywhere in it, shifts these numbers.
    EXPECT_EQ(PDF_NAME_Type, 391);
    EXPECT_EQ(PDF_OBJ_STATIC_END, 442);
    EXPECT_STREQ(pdf_to_name(ctx, PDF_NAME(N)), "N");
    EXPECT_STREQ(pdf_to_name(ctx, PDF_NAME(Identity_H)), "Identity-H");
    // Something that is not a name yields an empty string, not null.
    EXPECT_STREQ(pdf_to_name(ctx, PDF_OBJ_TRUE), "");
    // Foo is not built in, so these are two objects that have to be compared by text.
    EXPECT_TRUE(pdf_name_eq(ctx, parse("/Foo").get(), parse("/Foo").get()));
}

TEST_F(PdfObject, NumbersBecomeIntegersByRoundingOrByTheirLowBits)
{
    // Reals round to the nearest integer with halves going up, so -2.5 gives -2, and they stop at
    // INT_MAX. Integers keep their low 32 bits: 4294967297 is 2 to the power of 32 plus 1 and
    // gives 1. Other kinds give 0.
    const std::pair<const char *, int> cases[] = {{"2.5", 3},        {"-2.5", -2},       {"-1.0", -1},
                                                  {"4294967297", 1}, {"4294967292", -4}, {"99999999999.0", INT_MAX},
                                                  {"(7)", 0}};
    for (const auto &[text, value] : cases)
        EXPECT_EQ(pdf_to_int(ctx, parse(text).get()), value) << text;
    EXPECT_EQ(pdf_to_int64(ctx, parse("4294967297").get()), 4294967297);
}

TEST_F(PdfObject, ComparisonOrdersLikeKindsAndTellsOthersApart)
{
    const auto compare = [&](const char *a, const char *b) { return pdf_objcmp(ctx, parse(a).get(), parse(b).get()); };
    for (const char *text : {"4 0 R", "/Foo", "[1 [(a)] null]", "<</A 1/Foo 2.5>>"})
        EXPECT_EQ(compare(text, text), 0) << text;
    // The first pair agrees in its low 32 bits, so it needs a 64-bit comparison. A string sorts
    // before its own extension, and bytes compare unsigned, which puts 255 after z.
    for (const auto &[less, greater] : {std::pair{"1", "4294967297"},
                                        {"(ab)", "(abc)"},
                                        {"(z)", "(\\377)"},
                                        {"/Foo", "/Type"},
                                        {"1.5", "2.5"},
                                        {"4 0 R", "4 1 R"}}) {
        EXPECT_EQ(compare(less, greater), -1) << less;
        EXPECT_EQ(compare(greater, less), 1) << less;
    }
    // These pairs are merely unequal, and no order is promised. An integer differs from a real of
    // the same value, and dictionaries differ when their entries stand in another order.
    for (const auto &[a, b] : {std::pair{"1", "1.0"}, {"<</A 1/B 2>>", "<</B 2/A 1>>"}, {"[1]", "[2]"}, {"null", "0"}})
        EXPECT_NE(compare(a, b), 0) << a;
}

TEST_F(PdfObject, ArraysAreEditedByIndex)
{
    const auto array = parse("[1 2]");
    pdf_array_insert_drop(ctx, array.get(), pdf_new_int(ctx, 0), 0);
    // Putting at the index just past the end appends. The steps give [0 1 2], [0 1 2 3], [0/A 2 3]
    // and [0/A 3].
    pdf_array_put_drop(ctx, array.get(), 3, pdf_new_int(ctx, 3));
    pdf_array_put(ctx, array.get(), 1, PDF_NAME(A));
    pdf_array_delete(ctx, array.get(), 2);
    pdf_array_push_real(ctx, pdf_array_push_array(ctx, array.get(), 1), 0.5f);
    EXPECT_EQ(print(array.get()), "[0/A 3[.5]]");
    // The search compares values, since the 3 parsed here is a different object from the one
    // stored.
    EXPECT_EQ(pdf_array_find(ctx, array.get(), parse("3").get()), 2);
    // Reading outside the array gives null, whereas inserting or deleting there throws.
    EXPECT_EQ(pdf_array_get(ctx, array.get(), -1), nullptr);

    EXPECT_EQ(error_of([&] { pdf_array_insert_drop(ctx, array.get(), pdf_new_int(ctx, 9), 5); }),
              "index out of bounds");
    EXPECT_EQ(error_of([&] { pdf_array_delete(ctx, array.get(), 4); }), "index out of bounds");
    EXPECT_EQ(error_of([&] { pdf_array_push_int(ctx, parse("<<>>").get(), 1); }), "not an array (dictionary)");
}

TEST_F(PdfObject, DictionariesAreEditedByKeyAndByPath)
{
    const auto owner = parse("<</A 1/Foo 2/B 3>>");
    pdf_obj *dict = owner.get();
    pdf_obj *old = nullptr;
    pdf_dict_get_put_drop(ctx, dict, PDF_NAME(B), pdf_new_int(ctx, 4), &old);
    // The replaced value comes out with a reference that the caller has to release.
    EXPECT_EQ(print(own(old).get()), "3");
    // The last entry moves into the gap, which is why B is printed before Foo.
    pdf_dict_del(ctx, dict, PDF_NAME(A));
    // Clearing keeps the key with a null value.
    pdf_dict_clear_val(ctx, dict, 1);
    // Dictionaries missing along the path are created. In the next call the keys end at
    // PDF_OBJ_NULL, which must not be left out.
    pdf_dict_putp_drop(ctx, dict, "C/Bar/D", pdf_new_int(ctx, 5));
    pdf_dict_putl(ctx, dict, PDF_OBJ_TRUE, PDF_NAME(C), PDF_NAME(E), PDF_NAME(F), PDF_OBJ_NULL);
    EXPECT_EQ(print(dict), "<</B 4/Foo null/C<</Bar<</D 5>>/E<</F true>>>>>>");
    EXPECT_EQ(pdf_dict_getl(ctx, dict, PDF_NAME(C), PDF_NAME(E), PDF_NAME(F), PDF_OBJ_NULL), PDF_OBJ_TRUE);
    // Putting a null pointer deletes the entry but leaves the dictionaries leading to it, so Bar
    // is empty.
    pdf_dict_putp(ctx, dict, "C/Bar/D", nullptr);
    EXPECT_EQ(print(pdf_dict_getp(ctx, dict, "C/Bar")), "<<>>");

    EXPECT_EQ(error_of([&] { pdf_dict_put_int(ctx, dict, parse("(A)").get(), 1); }), "key is not a name (string)");
    EXPECT_EQ(error_of([&] { pdf_dict_putp(ctx, dict, "B/C", PDF_OBJ_TRUE); }), "not a dict (integer)");
    EXPECT_EQ(error_of([&] { pdf_dict_getp(ctx, dict, std::string(256, 'a').c_str()); }), "path too long");
}

TEST_F(PdfObject, LargeDictionariesAreSortedWhetherPutOrParsed)
{
    const auto dict = own(pdf_new_dict(ctx, nullptr, 0));
    std::map<std::string, int> expected;
    std::string text;
    for (int i = 0; i < 500; ++i) {
        // Every seventh key is a built-in name. The others repeat after 300 steps: 2 and 302 both
        // give K74, and the later value has to win, put or parsed.
        const std::string key = i % 7 == 0 ? pdf_to_name(ctx, reinterpret_cast<pdf_obj *>(uintptr_t(440 - i / 2)))
                                           : "K" + std::to_string(i * 37 % 300);
        pdf_dict_puts_drop(ctx, dict.get(), key.c_str(), pdf_new_int(ctx, i));
        expected[key] = i;
        text += "/" + key + " " + std::to_string(i);
    }
    std::string sorted;
    for (const auto &[key, value] : expected) {
        sorted += "/" + key + " " + std::to_string(value);
        EXPECT_EQ(pdf_dict_get_int(ctx, dict.get(), own(pdf_new_name(ctx, key.c_str())).get()), value);
    }
    EXPECT_EQ(print(dict.get()), "<<" + sorted + ">>");
    EXPECT_EQ(print(parse("<<" + text + ">>").get()), "<<" + sorted + ">>");

    pdf_dict_dels(ctx, dict.get(), expected.begin()->first.c_str());
    // Deletion fills the gap with the last entry, so the dictionary is no longer sorted and the
    // lookup below must not rely on a binary search.
    EXPECT_EQ(pdf_to_name(ctx, pdf_dict_get_key(ctx, dict.get(), 0)), expected.rbegin()->first);
    EXPECT_TRUE(pdf_dict_gets(ctx, dict.get(), expected.rbegin()->first.c_str()));
}

TEST_F(PdfObject, InheritanceFollowsParentsAndSurvivesTheirCycles)
{
    PdfBuilder file;
    // The leaf stands outside the cycle 4, 5, 6. A is found on the cycle; the search for B has to
    // notice that it is going round.
    file.set(3, "<</Parent 4 0 R>>");
    file.set(4, "<</Parent 5 0 R>>");
    file.set(5, "<</Parent 6 0 R>>");
    file.set(6, "<</Parent 4 0 R/A 7>>");
    const auto doc = open(file);
    const auto leaf = parse("3 0 R", doc.get());
    EXPECT_EQ(pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, leaf.get(), PDF_NAME(A))), 7);
    EXPECT_EQ(pdf_dict_get_inheritable(ctx, leaf.get(), PDF_NAME(B)), nullptr);
}

TEST_F(PdfObject, DeepCopiesShareOnlyWhatCannotBeEdited)
{
    const auto original = parse("[<</A[1]>> 4 0 R]");
    const auto copy = own(pdf_deep_copy_obj(ctx, original.get()));
    pdf_array_push_int(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, copy.get(), 0), PDF_NAME(A)), 2);
    EXPECT_EQ(print(original.get()), "[<</A[1]>>4 0 R]");
    EXPECT_EQ(print(copy.get()), "[<</A[1 2]>>4 0 R]");
    // The reference object is shared, held once by each array.
    EXPECT_EQ(pdf_obj_refs(ctx, pdf_array_get(ctx, copy.get(), 1)), 2);
}

TEST_F(PdfObject, ItemsOfAnotherDocumentAreRefused)
{
    const auto a = own(pdf_create_document(ctx));
    const auto b = own(pdf_create_document(ctx));
    EXPECT_EQ(error_of([&] { pdf_dict_put(ctx, pdf_trailer(ctx, a.get()), PDF_NAME(A), pdf::catalog(ctx, b.get())); }),
              "container and item belong to different documents");
    EXPECT_EQ(error_of([&] { pdf_add_object(ctx, a.get(), pdf::catalog(ctx, b.get())); }),
              "tried to add an object belonging to a different document");
}

TEST_F(PdfObject, FlagsAndMemosAreIndependent)
{
    const auto dict = parse("<<>>");
    int value = -1;
    pdf_set_obj_memo(ctx, dict.get(), PDF_MEMO_OVERPRINT, 1);
    pdf_dirty_obj(ctx, dict.get());
    {
        const pdf::Mark outer{ctx, dict.get()};
        EXPECT_FALSE(outer.is_cycle());
        // The inner mark finds the dictionary already marked. When it goes away at the end of this
        // statement it must leave the outer mark in place, as the next line checks.
        EXPECT_TRUE(pdf::Mark(ctx, dict.get()).is_cycle());
        EXPECT_TRUE(pdf_obj_marked(ctx, dict.get()));
    }
    EXPECT_FALSE(pdf_obj_marked(ctx, dict.get()));
    EXPECT_TRUE(pdf_obj_is_dirty(ctx, dict.get()));
    // A memo is known only for the kind that was set; another kind reports nothing.
    EXPECT_FALSE(pdf_obj_memo(ctx, dict.get(), PDF_MEMO_BLENDING, &value));
    EXPECT_TRUE(pdf_obj_memo(ctx, dict.get(), PDF_MEMO_OVERPRINT, &value));
    EXPECT_EQ(value, 1);
}

TEST_F(PdfObject, TextStringsConvertToAndFromUtf8)
{
    // A language code between two 1B escapes is dropped, while an unpaired escape stays. Without a
    // byte order mark the bytes are in PDFDocEncoding. Malformed input costs one U+FFFD a piece:
    // FF, the cut-off C3 and the encoded surrogate EDA080 give three. An odd last byte of UTF-16
    // is ignored.
    const std::pair<const char *, const char *> cases[] = {
        {"<FEFF 001B 656E 001B 0041>", "A"},          {"<FEFF 001B 656E 5553 001B D83D DE00 00>", "😀"},
        {"<EFBBBF 1B656E1B C3A9 1B>", "é\x1B"},       {"<18 1F 80 9E A0 E9>", "˘˜•ž€é"},
        {"<41 7F 9F AD 42>", "A\uFFFD\uFFFD\uFFFDB"}, {"<EFBBBF 41 FF C3 EDA080 42>", "A\uFFFD\uFFFD\uFFFDB"},
    };
    for (const auto &[string, utf8] : cases)
        EXPECT_STREQ(pdf_to_text_string(ctx, parse(string).get()), utf8);
    EXPECT_EQ(print(own(pdf_new_text_string(ctx, "plain")).get()), "(plain)");
    // The s suffix keeps the zero bytes in the expected string.
    EXPECT_EQ(pdf::string_of(ctx, own(pdf_new_text_string(ctx, "a😀")).get()), "\xFE\xFF\0a\xD8\x3D\xDE\0"s);

    const auto string = parse("(abcdef)");
    EXPECT_STREQ(pdf_to_text_string(ctx, string.get()), "abcdef");
    pdf_set_str_len(ctx, string.get(), 2);
    EXPECT_STREQ(pdf_to_str_buf(ctx, string.get()), "ab");
    // The string has been converted before, so a result kept from then would still be abcdef.
    EXPECT_STREQ(pdf_to_text_string(ctx, string.get()), "ab");
}
