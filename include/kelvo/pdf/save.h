/* Saving a document as a new file or as an update appended to its own, and cleaning whole files. */
#ifndef KELVO_PDF_SAVE_H
#define KELVO_PDF_SAVE_H

#include "kelvo/output.h"
#include "kelvo/pdf/types.h"

KX_BEGIN_C

/* How to save. All zeros writes every object as it is. */
typedef struct pdf_write_options {
    int incremental;     /* Append the changes to the bytes that the document was read from or last appended. */
    int pretty;          /* Indent objects. */
    int ascii;           /* Write binary stream data in hexadecimal. */
    int compress;        /* Deflate the streams that have no filter. */
    int compress_images; /* Do that to images, and never decode them. */
    int compress_fonts;  /* Do that to fonts, and never decode them. */
    int decompress;      /* Decode streams, except XML metadata, JPEG 2000 and those with an unknown filter. */

    /* 1 leaves out unreachable objects; 2 also renumbers; 3 also merges equal objects; 4 even equal streams. */
    int garbage;

    int linearize;         /* Order the file for reading as it arrives (ISO 32000-1, Annex F), if it has pages. */
    int clean;             /* Rewrite the content streams of all pages and annotations. */
    int sanitize;          /* The same, dropping redundant operators and unused resources. */
    int continue_on_error; /* Write null for an object that exists but cannot be loaded, else the save fails. */
    int *errors;           /* If not NULL, is raised for each such object and for each truncated stream. */
} pdf_write_options;

/*
 * Fills in and returns `opts` from a list such as "garbage=compact,compress-fonts,pretty=no", which may be NULL. The
 * keys are the fields' names with hyphens. "garbage" takes a number, "yes" (1), "compact" (2) or "deduplicate" (3);
 * the others take yes or no. Warns of an item with another key, and of a value that its key does not take: a flag with
 * another value is off, and a garbage level that is no number is 0.
 */
KX_API pdf_write_options *pdf_parse_write_options(kx_context *ctx, pdf_write_options *opts, const char *args);

/* 0 for a document that was repaired or renumbered, is encrypted, or mixes cross-reference tables and streams. */
KX_API int pdf_can_be_saved_incrementally(kx_context *ctx, pdf_document *doc);

/*
 * Saves to a file, which may be the one that the document was opened from. `opts` may be NULL; a NULL `doc` is ignored.
 * Encryption stays as it is, so the document must have been given its password. When this throws, the document remains
 * usable.
 *
 * A full save replaces the file as kx_new_output_with_path does: when it fails, the old file stays as it was, unless
 * the error says that it is damaged. It takes one of two routes (docs/guide.md, "How a save reaches the file"): a new
 * file, which keeps the old one's permissions, owner, group, extended attributes and ACL, is renamed over it; or, where
 * that would lose something (another hard link, an owner or attribute that cannot be given, a refused rename, a folder
 * where nothing can be made), the complete output is copied over the old file after its space is reserved, so that a
 * full disk leaves it whole, and a failure during the copy says that the file is damaged and names the complete copy
 * that it keeps. A symbolic link leads to the file that is replaced, unless it lies in a sticky folder that everyone
 * may write and neither the caller nor the folder's owner owns it; a file that the caller may not write is refused. A
 * pipe, a device or a name of an open descriptor such as /dev/stdout is written directly, linearized or not, and never
 * cut.
 *
 * A full save has no object streams and gets a new second ID string. With `garbage` above 1 or `linearize` it renumbers
 * the open document too, so load its pages again, and it refuses a document with unsaved signatures. It warns when the
 * document has signatures, since they no longer cover the new file; an incremental save keeps them.
 *
 * A reference to a number that the cross-reference does not hold, or holds as free, is null, and saves as null with no
 * error, whatever `continue_on_error` says.
 *
 * A document opened from a file by name (pdf_open_document, or a stream of kx_open_file) notes the file's identity
 * then. Any save, to any file or output, throws "'NAME' changed since it was opened" before it writes anything when
 * that file's size or times of change are no longer what they were (the time of a change of its state, which no program
 * can set back, too): another program has written it, and objects and stream data read from it now would not be the
 * document's. Appending to the file by an incremental save is no such change.
 * Before a full save to the document's own file, under whatever name or link, and whichever way it replaces it, the
 * document moves onto a copy of the file's bytes in a temporary file of the system's, or in memory where there is no
 * room for one, so that its later pages and saves read what the file held; after that, other programs may write the
 * file freely.
 *
 * An incremental save needs a file that holds the document's bytes and nothing more: those it was read from, or those
 * that its last incremental save left; a copy of them will do. Any other file is refused with an error that names it.
 * To tell, it reads the file through and compares it with the length and digest of the bytes that the document was
 * read from, taken by the first incremental save of a file whose identity is unchanged since the document was opened,
 * or with those of the bytes that its last incremental save wrote.
 * A full save does not change which bytes these are, so after a full save over the document's own file, or to another,
 * incremental saves to that file are refused: save in full again. An incremental save does nothing when nothing has
 * changed. It refuses new, repaired and renumbered documents, `garbage` and `linearize`, and outputs that cannot seek,
 * such as pipes. It writes through a symbolic link. When it fails, the file is cut back, where it can be, to what it
 * held.
 */
KX_API void pdf_save_document(kx_context *ctx, pdf_document *doc, const char *filename, const pdf_write_options *opts);

/*
 * The same to an output, which stays open. For unsaved signatures it must be able to seek and to be read back. For an
 * incremental save it must at least seek and tell: then the bytes it holds are compared with the document's where it
 * can be read back (an output over a buffer, or one with `as_stream`), and their length otherwise. This cannot tell
 * which file the output writes, so it does not take the document off its own file: an output that writes over that
 * file in place damages what the document reads.
 */
KX_API void pdf_write_document(kx_context *ctx, pdf_document *doc, kx_output *out, const pdf_write_options *opts);

/*
 * Moves the resources, boxes and rotation that pages inherit into the pages. A page that has resources of its own keeps
 * them as they are, as it is drawn with them alone. Acts only once on a document.
 */
KX_API void pdf_localise_page_resources(kx_context *ctx, pdf_document *doc);

/*
 * Keeps only the pages that `argc` lists of ranges such as "1,5-3,N" name, in that order, and the named destinations,
 * links and outline items that lead to them. Of the rest of the catalog only the optional content and the output
 * intents stay. The other pages leave the file when it is saved with `garbage`.
 */
KX_API void pdf_clean_keep_pages(kx_context *ctx, pdf_document *doc, int argc, const char *const *argv);

/*
 * Opens a file, keeps the pages that `argv` names unless that is NULL, and saves it. Never throws: an error is printed
 * and raises `opts->errors`.
 */
KX_API void pdf_clean_file(kx_context *ctx, const char *infile, const char *outfile, const char *password,
                           const pdf_write_options *opts, int argc, const char *const *argv);

KX_END_C

#endif
