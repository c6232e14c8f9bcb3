/*
 * Checks the lexer, the object parser and the printer of PDF syntax against tables of text and
 * expected results. Token tests read each text twice, from one buffer and from a stream that hands
 * out single bytes, and both readings must agree. Parser tests print what they parsed or compare
 * the warning or error it gave. The last tests go the other way: they print fixed and random
 * objects and parse the text again.
 */
#include "helpers/pdf_builder.h"
#include "helpers/strings.h"
#include "pdf/file/syntax/lexer.h"
#include "runtime/buffer.h"

#include <algorithm>
#include <random>

using namespace kx::test;
using namespace std::string_literals;

namespace {

class PdfSyntax : public PdfTest {
protected:
    /// A stream that delivers its bytes one by one, so that every token straddles a refill.
    kx::Ref<kx_stream> trickle(std::string_view text)
    {
        // rest_ and window_ belong to the fixture, so it can feed one such stream at a time: a
        // second call replaces the text under the first.
        rest_ = text;
        return own(kx_new_stream(
            ctx, this,
            [](kx_context *, kx_stream *stream, size_t) -> int {
                auto &self = *static_cast<PdfSyntax *>(stream->state);
                if (self.rest_.empty())
                    return EOF;
                // Every byte gets a heap block of its own and the former block is freed, so a
                // lexer that reads ahead or keeps a pointer across a refill leaves valid memory.
                self.window_ = std::make_unique<uint8_t>(self.rest_[0]);
                self.rest_.erase(0, 1);
                // The byte is handed over as the return value, so the window is left empty. Both
                // pointers stand just past it, and stepping rp back by one finds it again.
                stream->rp = stream->wp = self.window_.get() + 1;
                // Offsets into the data are worked out from pos, so it has to count each byte
                // delivered.
                ++stream->pos;
                return *self.window_;
            },
            nullptr));
    }

    /// The tokens as pdf_append_token writes them, each followed by "|"; an error is "?".
    std::string tokens_of(kx_stream *stream, decltype(pdf_lex) lex)
    {
        pdf::LexBuffer buf{ctx};
        const auto text = buffer_of("");
        // The separator is appended in the loop's last part, after the token. An error token does
        // not end the loop, so the text after it is read too.
        for (pdf_token token; (token = lex(ctx, stream, &buf)) != PDF_TOKEN_EOF; kx_append_byte(ctx, text.get(), '|')) {
            if (token == PDF_TOKEN_ERROR)
                kx_append_byte(ctx, text.get(), '?');
            else
                pdf_append_token(ctx, text.get(), token, &buf);
        }
        return std::string{kx::text_of(text.get())};
    }

    std::string tokens_of(std::string_view text, decltype(pdf_lex) lex = pdf_lex)
    {
        const std::string whole = tokens_of(own(kx_open_buffer(ctx, buffer_of(text).get())).get(), lex);
        EXPECT_EQ(tokens_of(trickle(text).get(), lex), whole);
        return whole;
    }

    std::string spaced(pdf_obj *obj)
    {
        // The first call has no room and just returns the length; the second fills a string of
        // exactly that size, which leaves no place for a terminator.
        std::string text(pdf_sprint_obj(ctx, nullptr, 0, obj, 0), '?');
        pdf_sprint_obj(ctx, text.data(), text.size(), obj, 0);
        return text;
    }

    pdf_obj *new_random_object(int depth)
    {
        std::string bytes(random_() % 5, 0);
        for (char &byte : bytes)
            byte = static_cast<char>(random_());
        // From depth 4 on, the choice is among the six kinds without children, which bounds the
        // recursion. The caller owns the result.
        switch (random_() % (depth < 4 ? 8 : 6)) {
        case 0:
            // Shifting by 0 to 63 bits spreads the numbers over all magnitudes and both signs.
            return pdf_new_int(ctx, static_cast<int64_t>(random_()) >> random_() % 64);
        case 1:
            // The added third has no exact decimal form, so the printer must write enough digits
            // to get the same float back.
            return pdf_new_real(ctx, static_cast<float>(static_cast<int>(random_() % 2001) - 1000) + 1.0f / 3);
        case 2:
            return pdf_new_string(ctx, bytes.data(), bytes.size());
        case 3:
            // A name ends at its first zero byte, so it may come out shorter than bytes, even
            // empty.
            return pdf_new_name(ctx, bytes.c_str());
        case 4:
            return pdf_new_indirect(ctx, nullptr, static_cast<int>(random_() % 100), 0);
        case 5:
            return random_() % 2 ? PDF_OBJ_TRUE : PDF_OBJ_NULL;
        case 6: {
            pdf_obj *array = pdf_new_array(ctx, nullptr, 0);
            for (size_t i = random_() % 12; i > 0; --i)
                pdf_array_push_drop(ctx, array, new_random_object(depth + 1));
            return array;
        }
        default: {
            pdf_obj *dict = pdf_new_dict(ctx, nullptr, 0);
            // The keys are the suffixes of bytes down to the empty one: "abc" gives abc, bc, c and
            // an empty name. With a zero byte inside, some of them can coincide.
            for (size_t i = 0; i <= bytes.size(); ++i)
                pdf_dict_puts_drop(ctx, dict, bytes.c_str() + i, new_random_object(depth + 1));
            return dict;
        }
        }
    }

    // It starts from the default seed, so each test sees the same sequence in every run and a
    // failure can be repeated.
    std::mt19937_64 random_;

private:
    std::string rest_;
    std::unique_ptr<uint8_t> window_;
};

} // namespace

TEST_F(PdfSyntax, TokensAreReadAlikeHoweverTheDataArrives)
{
    // Whole numbers stop at the limits of 64 bits. In names, #42 becomes B, while #4G and #00 stay
    // as written and their # is printed as #23. An octal escape takes at most three digits, so
    // \1012 is A and then 2, and \777 keeps its low eight bits, \377.
    const std::pair<std::string, std::string> cases[] = {
        {"[]<<>>{} % comment\rtrue ", "[|]|<<|>>|{|}|true|"},
        {"123 +7 --12 - 34.5 -.002 4. +.5", "123|7|-12|0|34.5|-.002|4|.5|"},
        {"1.2.3 12a 1-2 -+1", "?|?|?|?|"},
        {"4294967296 99999999999999999999 -99999999999999999999",
         "4294967296|9223372036854775807|-9223372036854775808|"},
        {"12345678901.5 0.74" + std::string(60, '9'), "12345679000|.75|"},
        {"/A#42C/A#4G/A#00/a#20b/ /#", "/ABC|/A#234G|/A#2300|/a#20b|/ |/#23|"},
        {"(a(b)c)(\\101\\1012\\0x\\777)", "(a\\(b\\)c)|(AA2\0x\377)|"s},
        {"(a\\\nb\\\r\nc\r\n\\q\\t)", "(abc\\r\\nq\\t)|"},
        {"<41 42 4><>", "(AB@)|()|"},
        {"(" + std::string(1000, 'x') + ")", "(" + std::string(1000, 'x') + ")|"},
        {"endobj endobjx a\310b ) >", "endobj|endobjx|?|?|?|"},
        {"(abc\\", "?|"},
        {"<41", "?|"},
    };
    for (const auto &[text, tokens] : cases)
        EXPECT_EQ(tokens_of(text), tokens) << text;
    // Without strings, a single bracket is an error and what stood inside it is read as ordinary
    // tokens, but << still opens a dictionary.
    EXPECT_EQ(tokens_of("(a) <41> << <", pdf_lex_no_string), "?|a|?|?|41|?|<<|?|");
    EXPECT_THAT(messages_of([&] { EXPECT_EQ(tokens_of("<4x1>"), "(A)|"); }), HasSubstr("invalid character in hex"));
}

TEST_F(PdfSyntax, NamesAndWordsHaveAtMost126Bytes)
{
    const std::string longest(126, 'n');
    EXPECT_EQ(tokens_of("/" + longest), "/" + longest + "|");
    // In the last text the name is already full when a # turns up that starts no valid escape, so
    // the limit must hold on that path too.
    for (const std::string &text : {"/n" + longest, "n" + longest, "/" + longest + "#4G"})
        EXPECT_EQ(error_of([&] { tokens_of(text); }), "name too long");
}

TEST_F(PdfSyntax, RealsAreTheNearestFloats)
{
    for (int i = 0; i < 20000; ++i) {
        // Between 1 and 50 bits remain, at most 16 digits. Those of 16 digits are skipped below,
        // since the point makes 17 characters.
        std::string text = std::to_string(random_() >> (14 + random_() % 50));
        text.insert(random_() % (text.size() + 1), ".");
        if (text.size() <= 16) {
            ASSERT_EQ(pdf_to_real(ctx, parse(text).get()), std::strtof(text.c_str(), nullptr)) << text;
        }
    }
}

TEST_F(PdfSyntax, ParserPutsUpWithCommonMistakes)
{
    // A number has to wait for the two tokens after it: in the first case 1 stays a number and 2 3
    // R becomes a reference. A repeated key takes the later value in its old place.
    const std::pair<const char *, const char *> cases[] = {
        {"[1 2 3 R 4 5 6]", "[1 2 3 R 4 5 6]"},
        {"[/A junk >> true]", "[/A null null true]"},
        {"<</A 1/B 2 0 R/A null/C junk>>", "<</A null/B 2 0 R/C null>>"},
        {"<</A 1 2 /C>>", "<</A null>>"},
        {"<</W 4/H 4 ID", "<</W 4/H 4>>"},
        {"endobj", "null"},
    };
    for (const auto &[text, printed] : cases)
        EXPECT_EQ(print(parse(text).get()), printed);
}

TEST_F(PdfSyntax, ParserStepsOverWhatStandsWhereAKeyBelongs)
{
    // A value where a key belongs is dropped whole, so the >> inside the array does not close the
    // dictionary.
    const std::pair<const char *, const char *> cases[] = {
        {"<< /A /B C /D 1 >>", "<</A/B/D 1>>"},
        {"<<5 1>>", "<<>>"},
        {"<</A/V (x) [/Y >>] <</Z 1>> true /D 2>>", "<</A/V/D 2>>"},
    };
    for (const auto &[text, printed] : cases)
        EXPECT_THAT(messages_of([&] { EXPECT_EQ(print(parse(text).get()), printed) << text; }),
                    HasSubstr("skipping invalid key in dict"));
}

TEST_F(PdfSyntax, ParserRefusesWhatItCannotGuess)
{
    // An endobj inside a dictionary must not be skipped like other stray words, or the next
    // object's entries would end up in this one.
    const std::pair<std::string, const char *> cases[] = {
        {"[1 R]", "cannot parse indirect reference in array"},
        {"[1 [2]", "array not closed before end of file"},
        {"<</A/B C", "invalid key in dict"},
        {"<</A/B endobj 2 0 obj<</C 1>>", "invalid key in dict"},
        {"1 2 3", "expected 'R' keyword (1 0 R)"},
        {"]", "syntax error in object (1 0 R)"},
    };
    for (const auto &test : cases) {
        EXPECT_EQ(error_of([&] { parse(test.first).reset(); }), test.second);
        EXPECT_EQ(kx_caught(ctx), KX_ERROR_SYNTAX);
    }
    // 256 levels are still accepted; the next test begins with 257.
    EXPECT_TRUE(parse(std::string(256, '[') + std::string(256, ']')));
}

TEST_F(PdfSyntax, AnObjectNestedTooDeeplyIsLeftOutWholeWithOneWarning)
{
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    const std::string too_deep = "warning: objects nested too deeply; leaving the object out\n";
    const std::string unended = "warning: expected 'endobj' or 'stream' keyword (1 0 R)\n";
    // Nothing is returned, not even the outer levels. Text that ends before its brackets close
    // also lacks endobj, which adds the second warning.
    const std::pair<std::string, std::string> cases[] = {
        {std::string(257, '['), too_deep + unended},
        {std::string(136000, '<'), "warning: skipping invalid key in dict\n" + too_deep + unended},
        {"[1 " + deep + " 2]", too_deep},
        {"<</A " + repeated("<</B ", 300) + repeated(">>", 301), too_deep},
        {"<</A 1/B " + deep + "/C 2>>", too_deep},
        {"<</A 1 /B [2] " + deep + "/C 2>>", "warning: skipping invalid key in dict\n" + too_deep},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(messages_of([&] { EXPECT_FALSE(parse(text)) << text.substr(0, 20); }), expected)
            << text.substr(0, 20);

    // A trailer that nests too deeply costs one pass, and repair finds the page all the same.
    const std::string file = "%PDF-1.7\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                             "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                             "3 0 obj<</Type/Page/MediaBox[0 0 10 10]>>endobj\ntrailer\n" +
                             std::string(136000, '<') + "\nstartxref\n9999\n%%EOF\n";
    // Offset 9999 falls into the run of brackets, where no cross-reference table stands, so
    // opening the file has to repair it.
    const std::string messages = messages_of([&] { EXPECT_EQ(pdf_count_pages(ctx, open(file).get()), 1); });
    EXPECT_THAT(messages, HasSubstr("warning: objects nested too deeply; leaving the object out\n"));
    EXPECT_THAT(messages, Not(HasSubstr("repeated")));
}

TEST_F(PdfSyntax, IndirectObjectsTellWhereTheirDataStartsAndWhenToRepair)
{
    int64_t offset = -1;
    int try_repair = 0;
    const auto read = [&](std::string_view text) {
        pdf::LexBuffer buf{ctx};
        // The flag is cleared here because the parser's result would otherwise mix with that of
        // the call before.
        try_repair = 0;
        own(pdf_parse_ind_obj(ctx, nullptr, trickle(text).get(), &buf, nullptr, nullptr, &offset, &try_repair)).reset();
    };
    EXPECT_THAT(messages_of([&] { read("5 0 obj<<>>stream \r\ndata"); }), IsEmpty());
    // "5 0 obj" takes 7 bytes, <<>> 4 and stream 6, which makes 17; the space, \r and \n bring the
    // data to 20. With a lone \r below, it starts at 18.
    EXPECT_EQ(offset, 20);
    EXPECT_THAT(messages_of([&] { read("5 0 obj<<>>stream\rdata"); }), HasSubstr("line feed missing"));
    EXPECT_EQ(offset, 18);
    EXPECT_EQ(error_of([&] { read("5 0 abc"); }), "expected 'obj' keyword (5 0 ?)");
    EXPECT_TRUE(try_repair);
    EXPECT_EQ(error_of([&] { read("8388608 0 obj"); }), "object number out of range");
    EXPECT_FALSE(try_repair);
}

TEST_F(PdfSyntax, PrinterHasATightAndASpacedForm)
{
    const auto dict = parse("<< /Type /Page /Count 3 /Kids [4 0 R (a\\(b) <000102> () /#e9] /D << /E [] >> >>");
    EXPECT_EQ(print(dict.get()), "<</Type/Page/Count 3/Kids[4 0 R(a\\(b)<000102><>/#E9]/D<</E[]>>>>");
    EXPECT_EQ(spaced(dict.get()), "<<\n"
                                  "  /Type /Page\n"
                                  "  /Count 3\n"
                                  "  /Kids [ 4 0 R (a\\(b) <000102> <> /#E9 ]\n"
                                  "  /D <<\n"
                                  "    /E [ ]\n"
                                  "  >>\n"
                                  ">>");
    // An item is 30 characters wide. Two of them after "  /A [ " reach column 68, and a third
    // would pass 99, so it moves to a new line.
    const std::string item = "(" + std::string(28, 'x') + ")";
    EXPECT_EQ(spaced(parse("<</A[" + item + item + item + "]>>").get()),
              "<<\n  /A [ " + item + " " + item + "\n      " + item + " ]\n>>");

    char room[] = "?????";
    // Four bytes hold the word but no terminator, so the fifth byte stays as it was. With five
    // bytes the terminator is written.
    EXPECT_EQ(pdf_sprint_obj(ctx, room, 4, nullptr, 1), 4u);
    EXPECT_STREQ(room, "null?");
    pdf_sprint_obj(ctx, room, 5, nullptr, 1);
    EXPECT_STREQ(room, "null");
}

TEST_F(PdfSyntax, WhatIsPrintedParsesBackToTheSame)
{
    for (int i = 0; i < 500; ++i) {
        const auto obj = own(new_random_object(0));
        for (const std::string &text : {print(obj.get()), spaced(obj.get())})
            ASSERT_EQ(pdf_objcmp(ctx, parse(text).get(), obj.get()), 0) << text;
    }
}
