/*
 * Checks the reading of zip files, tar files and directories through one archive interface, and
 * the writing of zip files. Python serves as the independent party: it writes the archives that
 * are read here, and reads the one that is written here. Each test has its own temporary folder,
 * and made_by_python puts its result there under one fixed name, so a later script replaces the
 * file of an earlier one.
 */
#include "helpers/files.h"
#include "helpers/fixture.h"
#include "runtime/buffer.h"

namespace kx::test {
namespace {

class ArchiveTest : public ContextTest {
protected:
    /// Runs a script that writes the file "archive", and opens that.
    Ref<kx_archive> made_by_python(const std::string &script)
    {
        // The script runs in the folder, which is why it can name its output without a path. If it
        // fails, its output becomes the message of the failed check.
        const auto result = folder.run_python("import io, tarfile, zipfile\n" + script);
        EXPECT_EQ(result.status, 0) << result.output;
        return own(kx_open_archive(ctx, (folder / "archive").c_str()));
    }

    // Reads the entry by both routes, as a whole buffer and through a stream, since each could
    // fail without the other.
    void expect_entry(kx_archive *archive, const char *name, std::string_view contents)
    {
        EXPECT_TRUE(kx_has_archive_entry(ctx, archive, name));
        EXPECT_EQ(text_of(own(kx_read_archive_entry(ctx, archive, name)).get()), contents);
        const auto stream = own(kx_open_archive_entry(ctx, archive, name));
        EXPECT_EQ(text_of(own(kx_read_all(ctx, stream.get(), 0)).get()), contents);
    }

    // Gives the error message, or an empty string if the entry could be read; the buffer is
    // dropped in that case so that it doesn't leak.
    std::string error_reading(kx_archive *archive, const std::string &name)
    {
        return error_of([&] { kx_drop_buffer(ctx, kx_read_archive_entry(ctx, archive, name.c_str())); });
    }

    TempFolder folder;
};

TEST_F(ArchiveTest, ReadsZipFilesOfEveryFlavour)
{
    // The long comment puts the zip end record some 60000 bytes before the end of the file, so the
    // reader has to search for it. The limit of 1 makes zipfile write ZIP64 records even for an
    // archive this small.
    for (const std::string setup : {"", "z.comment = b'x' * 60000", "zipfile.ZIP64_LIMIT = 1"}) {
        const auto zip = made_by_python("z = zipfile.ZipFile('archive', 'w')\n" + setup + R"(
z.writestr('stored.txt', 'plain')
z.writestr('dir/Deflated', 'z' * 100000, zipfile.ZIP_DEFLATED)
z.writestr('STORED.txt', 'shadowed')
z.writestr('packed', 'x', zipfile.ZIP_BZIP2)
z.close())");
        EXPECT_STREQ(kx_archive_format(ctx, zip.get()), "zip");
        // Indexes start at 0, so 4 is the first one past the end and gives null.
        EXPECT_EQ(kx_count_archive_entries(ctx, zip.get()), 4);
        EXPECT_STREQ(kx_list_archive_entry(ctx, zip.get(), 1), "dir/Deflated");
        EXPECT_EQ(kx_list_archive_entry(ctx, zip.get(), 4), nullptr);
        // Names match without regard to case, and the first match wins: "STORED.txt" is the exact
        // name of the third entry, yet the contents are those of "stored.txt".
        expect_entry(zip.get(), "STORED.txt", "plain");
        expect_entry(zip.get(), "dir/deflated", std::string(100000, 'z'));
        // An entry with an unsupported method is still counted; the error comes when it is read.
        // Method 12 is bzip2.
        EXPECT_EQ(error_reading(zip.get(), "packed"), "unknown zip method: 12");
        EXPECT_EQ(error_reading(zip.get(), "absent"), "cannot find named zip archive entry");
    }
    // Opens the file left by the last pass of the loop, the one with ZIP64 records.
    fail_each_allocation([&] {
        const auto zip = own(kx_open_archive(ctx, (folder / "archive").c_str()));
        kx_drop_buffer(ctx, kx_read_archive_entry(ctx, zip.get(), "dir/Deflated"));
    });
}

TEST_F(ArchiveTest, ReadsRegularFilesOfATarFile)
{
    // The directory entry isn't counted. 513 bytes are one more than a tar block, so the reader
    // must skip 511 bytes of padding to find the next header. A name of 100 bytes fills its header
    // field and leaves no room for a terminating zero.
    const auto tar = made_by_python(R"(
with tarfile.open('archive', 'w', format=tarfile.GNU_FORMAT) as t:
    for name, kind, data in ('d', tarfile.DIRTYPE, b''), ('a', b'0', b'y' * 513), ('n' * 100, b'0', b'long'):
        info = tarfile.TarInfo(name)
        info.type, info.size = kind, len(data)
        t.addfile(info, io.BytesIO(data)))");
    EXPECT_EQ(kx_count_archive_entries(ctx, tar.get()), 2);
    expect_entry(tar.get(), "A", std::string(513, 'y'));
    expect_entry(tar.get(), std::string(100, 'n').c_str(), "long");

    // Bytes 124 to 135 of a tar header hold the size in octal. 777777777000 stands for 2^36 - 512
    // bytes, far above the limit, and must be refused on opening, although the file itself is
    // small.
    write_file(folder / "huge", read_file(folder / "archive").replace(124, 12, "777777777000"));
    EXPECT_THAT(error_of([&] { kx_open_archive(ctx, (folder / "huge").c_str()); }), HasSubstr("larger than 2 GB"));
}

TEST_F(ArchiveTest, KeepsNamesInsideADirectory)
{
    folder.run("mkdir -p inner/sub && printf in > inner/file && printf out > secret");
    const auto directory = own(kx_open_directory(ctx, (folder / "inner").c_str()));

    // A ".." is allowed as long as the path stays inside: this one goes down into sub and back up.
    expect_entry(directory.get(), "sub/../file", "in");
    // The second name climbs one level more than it went down. The third is built so that the full
    // path, cut to 2047 characters, would end just after "file" and open inner/file; a path that
    // is too long must fail and not be shortened.
    for (const std::string &name : {std::string{"../secret"}, std::string{"sub/.//../../secret"},
                                    std::string(2047 - (folder / "inner/file").size(), '/') + "file-and-more"}) {
        EXPECT_FALSE(kx_has_archive_entry(ctx, directory.get(), name.c_str()));
        EXPECT_NE(error_reading(directory.get(), name), "");
    }
    EXPECT_THAT(error_of([&] { kx_open_directory(ctx, (folder / "secret").c_str()); }), HasSubstr("not a directory"));
}

TEST_F(ArchiveTest, AHostsRecordHasRoomForTheBaseWhateverSizeItAsks)
{
    const auto file = own(kx_open_memory(ctx, nullptr, 0));
    // The size asked for is smaller than the base record in both passes. The test then writes and
    // reads members of the base, which would lie outside the block if the size were taken
    // literally.
    for (const size_t size : {size_t{0}, sizeof(kx_archive) / 2}) {
        const auto archive = own(kx_new_archive_of_size(ctx, file.get(), size));
        // A host supplies its archive type through such callbacks; kx_count_archive_entries must
        // return what this one gives.
        archive->count_entries = [](kx_context *, kx_archive *) { return 3; };
        EXPECT_EQ(archive->file, file.get());
        EXPECT_EQ(kx_count_archive_entries(ctx, archive.get()), 3);
    }
}

TEST_F(ArchiveTest, WritesZipFilesThatPythonAccepts)
{
    const auto zip = own(kx_new_zip_writer(ctx, (folder / "out.zip").c_str()));
    kx_write_zip_entry(ctx, zip.get(), "a.txt", buffer_of("hello").get(), true);
    // 65536 is one more than the 16-bit name length of a zip entry can hold. The refused entry
    // must leave nothing behind: the list of names below has just the other two.
    EXPECT_EQ(error_of([&] { kx_write_zip_entry(ctx, zip.get(), std::string(65536, 'n').c_str(), nullptr, false); }),
              "zip archive is too large");
    kx_write_zip_entry(ctx, zip.get(), "empty", buffer_of("").get(), false);
    // Python reads the file while the writer object still exists, so the archive has to be
    // completed here and not when the object is dropped.
    kx_close_zip_writer(ctx, zip.get());

    // testzip gives None when the checksum of each entry is right.
    const auto result = folder.run_python("import zipfile\nz = zipfile.ZipFile('out.zip')\n"
                                          "print(z.testzip(), z.namelist(), z.read('a.txt'), z.comment)");
    EXPECT_EQ(result.output, "None ['a.txt', 'empty'] b'hello' b'Kelvo'\n");
}

} // namespace
} // namespace kx::test
