/*
 * Runs real and handwritten encrypted PDFs through the library's security handler. One fixture has
 * qpdf encrypt the sample document once for each scheme and checks passwords, permissions, repair
 * and round trips on the result. The other builds handlers directly from dictionary text, which
 * reaches key lengths, malformed entries and filter choices without a whole file. Most checks
 * compare the summary, printed objects or error text with fixed strings, so wording and numbering
 * matter.
 */
#include "file_test.h"
#include "helpers/child.h"
#include "kelvo/convenience.h"
#include "pdf/file/crypt/crypt.h"
#include "runtime/buffer.h"

#ifdef __linux__
#include <sys/syscall.h>
#endif

using namespace kx::test;

namespace {

struct Scheme {
    const char *name;
    const char *options;
    const char *description;
};

class PdfEncrypted : public PdfFileTest, public testing::WithParamInterface<Scheme> {
protected:
    // The single quotes keep an empty user password as an argument of its own on the command line.
    // The owner password is "owner" throughout, which the password test relies on.
    static std::string encrypted(const std::string &user, const std::string &more_options = "")
    {
        return rewritten(sample().build(), more_options + " --allow-weak-crypto --encrypt '" + user + "' owner " +
                                               GetParam().options + " --");
    }
};

class PdfCrypt : public PdfFileTest {
protected:
    // The defaults come first and `entries` last, so that a case can replace a default by
    // repeating its key: "/O()" takes the place of the 32-byte /O.
    kx::Ref<pdf_crypt> new_crypt(const std::string &entries)
    {
        // 32 bytes is the length that revisions 2 to 4 use for both values. These belong to no
        // password used here, so a handler made from them starts out locked.
        const std::string hash = "(" + std::string(32, 'x') + ")";
        const auto dict = parse("<</Filter/Standard/O" + hash + "/U" + hash + "/P -4" + entries + ">>");
        return own(pdf_new_crypt(ctx, dict.get(), parse("[(a)(b)]").get()));
    }
};

// Appends rather than assigns, so the output may arrive in several pieces.
void append_to_string(kx_context *, void *text, const unsigned char *data, size_t length)
{
    static_cast<std::string *>(text)->append(data, data + length);
}

} // namespace

// Every scheme denies printing and nothing else that the tests look at, which the permission
// checks depend on. The description must match the reported encryption word for word, and one test
// also searches it for "V5". The names become test names, so they may hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Revisions, PdfEncrypted,
    testing::Values(Scheme{"R2", "40 --print=n", "Standard V1 R2 40-bit RC4"},
                    Scheme{"R3", "128 --print=none --use-aes=n", "Standard V2 R3 128-bit RC4"},
                    Scheme{"R4Rc4", "128 --print=none --use-aes=n --force-V4", "Standard V4 R4 128-bit RC4"},
                    Scheme{"R4Aes", "128 --print=none --use-aes=y --cleartext-metadata", "Standard V4 R4 128-bit AES"},
                    Scheme{"R5", "256 --print=none --force-R5", "Standard V5 R5 256-bit AES"},
                    Scheme{"R6", "256 --print=none", "Standard V5 R6 256-bit AES"}),
    [](const auto &info) { return info.param.name; });

TEST_P(PdfEncrypted, OpensByItselfWithAnEmptyUserPassword)
{
    const auto doc = open(encrypted(""));
    EXPECT_FALSE(pdf_needs_password(ctx, doc.get()));
    EXPECT_THAT(messages_of([&] { EXPECT_EQ(summary_of(doc.get()), sample_summary); }), IsEmpty());
    EXPECT_EQ(metadata(doc.get(), "encryption"), GetParam().description);
    // Printing is denied by the scheme's options while copying stays allowed, so a handler that
    // grants or denies everything fails one of the two.
    EXPECT_FALSE(pdf_has_permission(ctx, doc.get(), KX_PERMISSION_PRINT));
    EXPECT_TRUE(pdf_has_permission(ctx, doc.get(), KX_PERMISSION_COPY));

    // The strings of the encryption dictionary are themselves stored unencrypted. Clearing the
    // table forces a second read with the handler in place, and decrypting them then would change
    // the printed text.
    const int encrypt = pdf_to_num(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc.get()), PDF_NAME(Encrypt)));
    const std::string as_read = print(doc.get(), encrypt);
    pdf_clear_xref(ctx, doc.get());
    EXPECT_EQ(print(doc.get(), encrypt), as_read);
}

TEST_P(PdfEncrypted, WrongPasswordsChangeNothingBeforeOrAfterTheRightOne)
{
    // The letter ä is one byte in PDFDocEncoding, used by the older revisions, and two in UTF-8,
    // used by V5, so the password's conversion is tested too.
    const std::string streams = encrypted("pässword", "--object-streams=generate");
    // The three files have a plain table, object streams, and object streams without their final
    // startxref keyword, which has to be repaired before any password is known.
    for (const std::string &file : {encrypted("pässword"), streams, replaced(streams, "startxref", "repaired")}) {
        // The result tells which password matched: 2 for the user's, 4 for the owner's.
        for (const auto &[password, result] : {std::pair{"pässword", 2}, {"owner", 4}}) {
            const auto doc = open(file);
            EXPECT_EQ(pdf_authenticate_password(ctx, doc.get(), "wrong"), 0);
            // Whether this read fails is left open. It makes the document use an encrypted string
            // while locked, and nothing wrong from that may remain in the summary below.
            error_of([&] { metadata(doc.get(), "info:Title"); });
            EXPECT_EQ(pdf_authenticate_password(ctx, doc.get(), password), result);
            // This still holds after the right password: it tells that the file asks for one, not
            // that the document is locked.
            EXPECT_TRUE(pdf_needs_password(ctx, doc.get()));
            // A wrong password is reported as 0 but must not lock the document again, as the
            // summary on the next line shows.
            EXPECT_EQ(pdf_authenticate_password(ctx, doc.get(), "wrong"), 0);
            EXPECT_EQ(summary_of(doc.get()), sample_summary);
        }
    }
}

TEST_P(PdfEncrypted, PagesCannotBeLoadedUntilThePasswordIsGiven)
{
    const auto doc = open(encrypted("secret"));
    kx_document *generic = doc.get();
    // Encryption covers strings and streams, not numbers, so the page count can be read while
    // locked.
    EXPECT_EQ(kx_count_pages(ctx, generic), 3);
    const std::string locked = "cannot load page 1: the document needs a password";
    EXPECT_EQ(error_of([&] { pdf_load_page(ctx, doc.get(), 1); }), locked);
    // Not a blank page, nor an empty text.
    EXPECT_EQ(error_of([&] { kx_drop_buffer(ctx, kx_new_buffer_from_page_number(ctx, generic, 1, nullptr)); }), locked);
    EXPECT_EQ(error_of([&] {
                  kx_drop_pixmap(ctx, kx_new_pixmap_from_page_number(ctx, generic, 1, kx_identity, nullptr, 0));
              }),
              locked);

    EXPECT_EQ(pdf_authenticate_password(ctx, doc.get(), "secret"), 2);
    EXPECT_EQ(summary_of(doc.get()), sample_summary);
}

TEST_P(PdfEncrypted, ARepairFindsTheSecurityHandlerThatNoTrailerNames)
{
    const std::string file = encrypted("");
    // Both names have the same length, so the offsets in the table stay right. The inserted 0 is
    // then read as the table's offset, which forces the repair to look for the handler among the
    // objects.
    const std::string unnamed = replaced(replaced(file, "/Encrypt ", "/Unnamed "), "startxref\n", "startxref\n0 ");
    const auto doc = open(unnamed);
    EXPECT_EQ(summary_of(doc.get()), sample_summary);
    EXPECT_EQ(metadata(doc.get(), "encryption"), GetParam().description);

    // Without any trailer the ID is lost too, which only the later revisions do without.
    const std::string bare = file.substr(0, file.find("\nxref\n"));
    // Up to V4 the first ID string is hashed into the file key, while V5 uses salts kept in the
    // dictionary.
    if (std::string_view{GetParam().description}.find("V5") != std::string_view::npos) {
        EXPECT_EQ(summary_of(open(bare).get()), sample_summary);
    } else {
        EXPECT_THAT(messages_of([&] { open(bare).reset(); }),
                    HasSubstr("file seems to be encrypted, but its ID is lost"));
    }
}

TEST_P(PdfEncrypted, DecryptsWhatItEncrypts)
{
    const auto doc = open(encrypted(""));
    // The lengths cover nothing, less than a block, a whole block, and both sides of 256. AES adds
    // a 16-byte vector and at least one byte of padding, so 16 bytes become 16 + 32 = 48, while
    // RC4 keeps the length.
    for (const size_t length : {0, 5, 16, 255, 256, 600}) {
        const std::string plain(length, 'p');
        std::string data;
        // Object 7 and generation 1 go into the key of the older schemes, so decryption below must
        // be given the same pair.
        pdf_encrypt_stream_data(ctx, doc->crypt, 7, 1, append_to_string, &data, kx::as_bytes(plain).data(), length);
        EXPECT_EQ(data.size(), pdf_encrypted_stream_len(doc->crypt, length));
        const auto stored = own(kx_open_buffer(ctx, buffer_of(data).get()));
        const auto stream = own(pdf_open_crypt(ctx, stored.get(), doc->crypt, 7, 1));
        EXPECT_EQ(kx::text_of(own(kx_read_all(ctx, stream.get(), 0)).get()), plain);

        const auto original = parse("<</A[(" + plain + ")]>>");
        // Large enough for the longest case: 600 bytes grow to 16 + 608 = 624 under AES, at most
        // 2496 characters if each byte is written as a four-character escape.
        char text[4000];
        pdf_sprint_encrypted_obj(ctx, text, sizeof text, original.get(), 1, doc->crypt, 7, 1);
        EXPECT_THAT(text, Not(HasSubstr("ppppp")));
        const auto copy = parse(text);
        pdf_crypt_obj(ctx, doc->crypt, copy.get(), 7, 1);
        EXPECT_EQ(print(copy.get()), print(original.get()));
    }
}

TEST_F(PdfCrypt, PagesOfAFileThatEncryptsOnlyItsAttachmentsNeedNoPassword)
{
    PdfBuilder file;
    file.add_page("0 0 5 5 re f");
    const std::string hash = "(" + std::string(32, 'x') + ")";
    // Pages and strings use Identity and only embedded files use StdCF. The document therefore
    // reports that it needs a password, yet its page must load without one.
    file.trailer_entries =
        "/ID[(a)(b)]/Encrypt " + ref(file.add("<</Filter/Standard/V 4/R 4/P -4/O" + hash + "/U" + hash +
                                              "/CF<</StdCF<</CFM/AESV2>>>>/StmF/Identity"
                                              "/StrF/Identity/EFF/StdCF>>"));
    const auto doc = open(file);
    EXPECT_TRUE(pdf_needs_password(ctx, doc.get()));
    const auto page = own(pdf_load_page(ctx, doc.get(), 0));
    EXPECT_EQ(data_of(doc.get(), pdf_to_num(ctx, pdf_page_contents(ctx, page.get()))), "0 0 5 5 re f");
}

TEST_F(PdfCrypt, TheKeyLengthComesFromTheDictionaryOrFromTheFilterInUse)
{
    // V 1 is fixed at 40 bits, whatever Length says. A Length of 16 is taken as bytes, giving 128
    // bits. In the last case only strings use StdCF, whose 8 bytes give 64 bits.
    const std::pair<const char *, int> cases[] = {
        {"/V 1/R 2/Length 128", 40},
        {"/V 2/Length 16", 128},
        {"/V 4/R 4/CF<</StdCF<</CFM/AESV2>>>>/StmF/StdCF/StrF/Identity", 128},
        {"/V 4/R 4/CF<</StdCF<</CFM/V2/Length 8>>>>/StmF/Identity/StrF/StdCF", 64},
    };
    for (const auto &[entries, bits] : cases)
        EXPECT_EQ(new_crypt(entries)->length, bits) << entries;
}

TEST_F(PdfCrypt, AShortKeyOfVersion4IsPaddedToSixteenBytesForEachObject)
{
    const auto crypt = new_crypt("/V 4/R 4/Length 40/CF<</StdCF<</CFM/V2/Length 5>>>>/StmF/StdCF/StrF/StdCF");
    // Planting the five key bytes and setting the flag by hand replaces authentication, so the
    // fixed ciphertext tests only how the key for object 20 is made.
    const uint8_t key[] = {0x04, 0x46, 0x61, 0x57, 0x47};
    std::ranges::copy(key, crypt->key.begin());
    crypt->authenticated = true;
    const auto string = parse("<44869F05E1559EE4DA03>");
    pdf_crypt_obj(ctx, crypt.get(), string.get(), 20, 0);
    EXPECT_EQ(print(string.get()), "(plain text)");
}

TEST_F(PdfCrypt, MalformedDictionariesAreRefused)
{
    // Each case spoils or omits one thing. The dictionary is parsed on its own and has no object
    // number, hence "0 0 R" in the messages.
    const std::pair<const char *, const char *> cases[] = {
        {"/Filter/Other", "unknown encryption handler: 'Other'"},
        {"/V 3", "unknown encryption version"},
        {"/V 5", "encryption dictionary missing version and revision value"},
        {"/V 2/R 7", "unknown crypt revision 7"},
        {"/V 2/R 3/O()", "encryption dictionary missing owner password"},
        {"/V 2/R 3/U 1", "encryption dictionary missing user password"},
        {"/V 5/R 6", "encryption dictionary missing owner encryption key"},
        {"/V 2/R 3/Length 41", "invalid encryption key length"},
        {"/V 4/R 4/StmF/Other", "Crypt Filter not Identity or StdCF (0 0 R)"},
        {"/V 4/R 4/CF<<>>/StmF/StdCF", "cannot parse crypt filter (0 0 R)"},
        {"/V 4/R 4/CF<</StdCF<</CFM/V2/Length 256>>>>/StmF/StdCF", "invalid key length: 256"},
    };
    for (const auto &test : cases)
        EXPECT_EQ(error_of([&] { new_crypt(test.first).reset(); }), test.second);
}

TEST_F(PdfCrypt, StringsAndStreamsEachUseTheirOwnFilter)
{
    const auto crypt = new_crypt("/V 4/R 4/CF<</StdCF<</CFM/AESV2>>>>/StmF/Identity/StrF/StdCF");
    // Strings take AES: a 16-byte vector plus 17 bytes padded to 32 gives 48. Streams take
    // Identity and stay at 17.
    EXPECT_EQ(pdf_encrypted_len(ctx, crypt.get(), 1, 0, 17), 48u);
    EXPECT_EQ(pdf_encrypted_stream_len(crypt.get(), 17), 17u);

    // 17 bytes cannot be AES output, which comes in blocks of 16, so the string is left as it was
    // with only a message.
    const auto string = parse("(seventeen letters)");
    EXPECT_THAT(messages_of([&] { pdf_crypt_obj(ctx, crypt.get(), string.get(), 1, 0); }),
                HasSubstr("invalid string length for aes encryption"));
    EXPECT_EQ(print(string.get()), "(seventeen letters)");
}

TEST_F(PdfCrypt, InitialisationVectorsComeFromTheSystemAndAFailingSourceFailsTheWrite)
{
    const auto crypt = new_crypt("/V 4/R 4/Length 128/CF<</StdCF<</CFM/AESV2>>>>/StmF/StdCF/StrF/StdCF");
    const auto encrypted = [&](kx_context *context) {
        std::string data;
        pdf_encrypt_data(context, crypt.get(), 1, 0, append_to_string, &data, kx::as_bytes("same").data(), 4);
        // The first 16 bytes are the initialisation vector. Key, object and text are the same in
        // each call, so only the vector can make two results differ.
        return data.substr(0, 16);
    };
    // A clone starts with its parent's generator: numbers from there would repeat.
    kx_context *clone = kx_clone_context(ctx);
    EXPECT_NE(encrypted(ctx), encrypted(clone));
    kx_drop_context(clone);

    // Placed after the comparison of the two contexts, so that part runs on every platform.
    if (!has_child_processes)
        GTEST_SKIP() << "no child processes in which the random source can fail";
#ifdef __linux__
    // Without getrandom the device serves; a source that answers nothing fails the write rather than make up bytes.
    const std::pair<std::vector<std::pair<long, int>>, std::string> cases[] = {
        {{{SYS_getrandom, ENOSYS}}, ""},
        {{{SYS_getrandom, EIO}}, "cannot read the system's random source: Input/output error"},
        {{{SYS_getrandom, ENOSYS}, {SYS_openat, EACCES}}, "cannot read the system's random source: Permission denied"},
    };
    for (const auto &[refused, expected] : cases) {
        const ChildResult result = run_in_child([&](auto say) {
            // Status 2 separates a refusal that could not be set up from a wrong message. The
            // refusal is made in the child so that the test process keeps its system calls.
            if (!refuse_system_calls(refused))
                return 2;
            say(error_of([&] { encrypted(ctx); }));
            return 0;
        });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.message, expected);
    }
#endif
}
