/*
 * Covers the growable byte buffer: what the append functions write, how storage grows, who owns
 * it, and what remains after a failure. Two kinds of storage matter throughout: a buffer's own,
 * which it may move or give away, and shared storage, which belongs to someone else and can be
 * neither resized nor handed over.
 */
#include "runtime/buffer.h"

#include "helpers/files.h"
#include "helpers/fixture.h"
#include "runtime/memory.h"

namespace kx::test {
namespace {

using BufferTest = ContextTest;

TEST_F(BufferTest, AppendsEveryKindOfValue)
{
    const auto buffer = own(kx_new_buffer(ctx, 0));
    // The value has 17 bits and just the low 16 are written: 0x14142 gives 0x41 0x42, "AB".
    kx_append_int16_be(ctx, buffer.get(), 0x14142);
    kx_append_int16_le(ctx, buffer.get(), 0x4443);
    kx_append_int32_be(ctx, buffer.get(), 0x45464748);
    kx_append_int32_le(ctx, buffer.get(), 0x4C4B4A49);
    kx_append_rune(ctx, buffer.get(), 0x20AC);
    kx_append_printf(ctx, buffer.get(), " %d ", -7);
    // Parentheses and the backslash get a backslash, and the newline becomes \n, but the vertical
    // tab goes in as it is.
    kx_append_pdf_string(ctx, buffer.get(), "a(b)\\\n\v");

    EXPECT_STREQ(kx_string_from_buffer(ctx, buffer.get()), "ABCDEFGHIJKL\xE2\x82\xAC -7 (a\\(b\\)\\\\\\n\v)");
}

TEST_F(BufferTest, PacksBitsAndStartsANewByteAfterOtherAppends)
{
    const auto buffer = own(kx_new_buffer(ctx, 0));
    // Bits fill each byte from the top. 12 + 32 = 44 bits end in the middle of the sixth byte,
    // 0x40. The appended 0x50 starts a byte of its own, and so does the single bit after it, as
    // 0x80.
    kx_append_bits(ctx, buffer.get(), 0xABC, 12);
    kx_append_bits(ctx, buffer.get(), static_cast<int>(0xDEF01234), 32);
    kx_append_buffer(ctx, buffer.get(), buffer_of("\x50").get());
    kx_append_bits(ctx, buffer.get(), 1, 1);

    EXPECT_EQ(to_hex(text_of(buffer.get())), "abcdef0123405080");
}

TEST_F(BufferTest, GrowsFromACapacityOfOne)
{
    const auto buffer = buffer_of("ab");
    // Shrinking cuts the contents to "a". Growth by a factor must still gain room from here: half
    // of 1, in whole numbers, adds nothing.
    kx_resize_buffer(ctx, buffer.get(), 1);
    kx_append_byte(ctx, buffer.get(), 'c');

    EXPECT_STREQ(kx_string_from_buffer(ctx, buffer.get()), "ac");
}

TEST_F(BufferTest, AppendsToItself)
{
    const auto buffer = buffer_of("abc");
    // Growing may move the storage, so the source address must not be one taken before the growth.
    kx_append_buffer(ctx, buffer.get(), buffer.get());

    EXPECT_EQ(text_of(buffer.get()), "abcabc");
}

TEST_F(BufferTest, RefusesALengthThatOverflows)
{
    const auto buffer = buffer_of("abc");

    // 3 + (SIZE_MAX - 1) wraps round to 1, which would pass for a length that already fits. The
    // contents must survive the refusal.
    EXPECT_NE(error_of([&] { extend(ctx, buffer.get(), SIZE_MAX - 1); }), "");
    EXPECT_EQ(kx_caught(ctx), KX_ERROR_MEMORY);
    EXPECT_EQ(text_of(buffer.get()), "abc");
}

TEST_F(BufferTest, NeverMovesOrGivesAwaySharedStorage)
{
    const Bytes storage = as_bytes("borrowed");
    const auto buffer = own(kx_new_buffer_from_shared_data(ctx, storage.data(), storage.size()));
    EXPECT_EQ(error_of([&] { kx_append_byte(ctx, buffer.get(), 0); }), "cannot resize a buffer with shared storage");

    unsigned char *data = nullptr;
    // The caller owns what it extracts and frees it, so shared storage has to be copied first.
    const size_t size = kx_buffer_extract(ctx, buffer.get(), &data);
    const auto extracted = kx::own(ctx, data);
    EXPECT_NE(data, storage.data());
    EXPECT_EQ(as_text({data, size}), "borrowed");
}

TEST_F(BufferTest, ExtractingIntoNothingFreesOwnStorageAndLetsSharedGo)
{
    const auto owning = buffer_of("owned");
    // With nowhere to put the data, the call still returns the size and empties the buffer, which
    // stays usable for new appends.
    EXPECT_EQ(kx_buffer_extract(ctx, owning.get(), nullptr), 5u);
    EXPECT_EQ(kx_buffer_storage(ctx, owning.get(), nullptr), 0u);
    kx_append_string(ctx, owning.get(), "again");
    EXPECT_EQ(text_of(owning.get()), "again");

    const Bytes storage = as_bytes("borrowed");
    const auto shared = own(kx_new_buffer_from_shared_data(ctx, storage.data(), storage.size()));
    EXPECT_EQ(kx_buffer_extract(ctx, shared.get(), nullptr), 8u);
    EXPECT_EQ(kx_buffer_storage(ctx, shared.get(), nullptr), 0u);
}

TEST_F(BufferTest, DecodesBase64)
{
    // Line breaks and spaces between the digits are skipped, and the padding may be absent. "+/+/"
    // has the digits 62 and 63 in turn, which pack into FB FF BF.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""}, {"QQ==", "A"}, {"QUI=", "AB"}, {"QU\r\n JD", "ABC"}, {"+/+/", "\xFB\xFF\xBF"},
    };
    for (const auto &[text, bytes] : cases)
        EXPECT_EQ(text_of(own(kx_new_buffer_from_base64(ctx, text.data(), text.size())).get()), bytes) << text;
}

TEST_F(BufferTest, SurvivesRunningOutOfMemory)
{
    fail_each_allocation([&] {
        // Nothing here keeps the 4-byte block, so the call must free it if it can't make the
        // buffer. The 100 characters printed next force the buffer to grow.
        const auto buffer = own(kx_new_buffer_from_data(ctx, allocate_zeroed<unsigned char>(ctx, 4), 4));
        kx_append_printf(ctx, buffer.get(), "%100d", 1);
    });
}

} // namespace
} // namespace kx::test
