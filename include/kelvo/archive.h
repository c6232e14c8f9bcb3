/* Reading the named entries of zip files, tar files and directories, and writing zip files. */
#ifndef KELVO_ARCHIVE_H
#define KELVO_ARCHIVE_H

#include "kelvo/stream.h"

KX_BEGIN_C

typedef struct kx_archive kx_archive;

typedef void kx_archive_drop_fn(kx_context *ctx, kx_archive *archive);
typedef int kx_archive_count_fn(kx_context *ctx, kx_archive *archive);
typedef const char *kx_archive_list_fn(kx_context *ctx, kx_archive *archive, int index);
typedef int kx_archive_has_fn(kx_context *ctx, kx_archive *archive, const char *name);
typedef kx_buffer *kx_archive_read_fn(kx_context *ctx, kx_archive *archive, const char *name);
typedef kx_stream *kx_archive_open_fn(kx_context *ctx, kx_archive *archive, const char *name);

/* Any slot may be NULL; the function that would call it then throws. drop_archive must not throw. */
struct kx_archive {
    kx_stream *file;
    const char *format;
    kx_archive_drop_fn *drop_archive;
    kx_archive_count_fn *count_entries;
    kx_archive_list_fn *list_entry;
    kx_archive_has_fn *has_entry;
    kx_archive_read_fn *read_entry;
    kx_archive_open_fn *open_entry;
};

/* For a new kind of archive: a zeroed record of `size` bytes that begins with a kx_archive and keeps `file`. */
KX_API kx_archive *kx_new_archive_of_size(kx_context *ctx, kx_stream *file, size_t size);

/* Open a zip or a tar file, whichever it is. The caller drops the archive, which keeps the stream. These and the other
 * opening functions throw when the file is missing, of another kind, damaged, or 2 GB or larger. */
KX_API kx_archive *kx_open_archive(kx_context *ctx, const char *filename);
KX_API kx_archive *kx_open_archive_with_stream(kx_context *ctx, kx_stream *file);
KX_API void kx_drop_archive(kx_context *ctx, kx_archive *archive);

/* Zip files, with stored and deflated entries. The stream of a deflated entry must be finished with before another
 * entry is used. Checksums are not checked. */
KX_API int kx_is_zip_archive(kx_context *ctx, kx_stream *file);
KX_API kx_archive *kx_open_zip_archive(kx_context *ctx, const char *filename);
KX_API kx_archive *kx_open_zip_archive_with_stream(kx_context *ctx, kx_stream *file);

/* Tar files in the GNU format, of which only regular files with names of up to 100 bytes are seen. */
KX_API int kx_is_tar_archive(kx_context *ctx, kx_stream *file);
KX_API kx_archive *kx_open_tar_archive(kx_context *ctx, const char *filename);
KX_API kx_archive *kx_open_tar_archive_with_stream(kx_context *ctx, kx_stream *file);

/* Directories. They cannot be counted or listed, and a name that climbs out of the directory is a missing entry. */
KX_API int kx_is_directory(kx_context *ctx, const char *path);
KX_API kx_archive *kx_open_directory(kx_context *ctx, const char *path);

/* "zip", "tar" or "dir". */
KX_API const char *kx_archive_format(kx_context *ctx, kx_archive *archive);

/* The number of entries, and the name of one (NULL for an index out of range), which the archive owns. */
KX_API int kx_count_archive_entries(kx_context *ctx, kx_archive *archive);
KX_API const char *kx_list_archive_entry(kx_context *ctx, kx_archive *archive, int index);

/* Whether there is such an entry. In zip and tar files, the first name that matches apart from case counts. */
KX_API int kx_has_archive_entry(kx_context *ctx, kx_archive *archive, const char *name);

/* An entry as a buffer or a stream that the caller drops. They throw when it is missing, encrypted or damaged. */
KX_API kx_buffer *kx_read_archive_entry(kx_context *ctx, kx_archive *archive, const char *name);
KX_API kx_stream *kx_open_archive_entry(kx_context *ctx, kx_archive *archive, const char *name);

typedef struct kx_zip_writer kx_zip_writer;

/* Starts a zip file, replacing any file of that name. Close the writer when all went well, and drop it in any case. */
KX_API kx_zip_writer *kx_new_zip_writer(kx_context *ctx, const char *filename);

/* Adds an entry. It is always stored, whatever `compress` says. Throws when writing fails or the file would need zip64.
 */
KX_API void kx_write_zip_entry(kx_context *ctx, kx_zip_writer *zip, const char *name, kx_buffer *buffer, int compress);

/* Writes the directory and closes the file. Throws as kx_write_zip_entry does. */
KX_API void kx_close_zip_writer(kx_context *ctx, kx_zip_writer *zip);
/* Frees the writer; a file that it did not close is not made, with a warning unless its last call threw. */
KX_API void kx_drop_zip_writer(kx_context *ctx, kx_zip_writer *zip);

KX_END_C

#endif
