/*
 * The numbered objects of a document: finding, caching, adding, changing and deleting them.
 *
 * Objects are parsed on first use and stay in a cache. Edits go into an incremental section in front of the sections
 * read from the file, so that an incremental save knows what changed.
 */
#ifndef KELVO_PDF_XREF_H
#define KELVO_PDF_XREF_H

#include "kelvo/buffer.h"
#include "kelvo/pdf/types.h"

KX_BEGIN_C

/* The highest object number. */
enum { PDF_XREF_NUM_LIMIT = 0x7fffff };

typedef enum pdf_xref_entry_type {
    PDF_XREF_UNSET = 0, /* the section says nothing about the number */
    PDF_XREF_FREE = 'f',
    PDF_XREF_INUSE = 'n',
    PDF_XREF_OBJSTM = 'o' /* inside an object stream */
} pdf_xref_entry_type;

/* Where one object lives, according to one section. */
typedef struct pdf_xref_entry {
    char type;               /* a pdf_xref_entry_type */
    unsigned char marked;    /* set by pdf_mark_xref */
    unsigned char edited;    /* changed since it was read, so it stays in the cache */
    unsigned char corrected; /* repair corrected its Length, so it stays in the cache too */
    unsigned short gen;      /* the generation; for 'o' the index in the object stream */
    int num;                 /* the number under which it was stored; 0 in free entries */
    int64_t offset; /* 'n': its position in the file, or 0; 'o': the stream's number; 'f': the next free number */
    int64_t stream_offset;    /* the position of a stream's data, else 0; negative while the data does not exist yet */
    kx_buffer *stream_buffer; /* owned: the data that pdf_update_stream gave it, never encrypted */
    pdf_obj *obj;             /* owned: the cached object */
} pdf_xref_entry;

/* One more than the highest object number. The two are the same. */
KX_API int pdf_count_objects(kx_context *ctx, pdf_document *doc);
KX_API int pdf_xref_len(kx_context *ctx, pdf_document *doc);

/* The newest trailer dictionary (borrowed). */
KX_API pdf_obj *pdf_trailer(kx_context *ctx, pdf_document *doc);

/* Reading */

/*
 * What a reference refers to (borrowed); any other object as it is. An object that cannot be loaded gives a warning
 * and null, but KX_ERROR_NOT_YET is thrown. The second form goes on through references to references, nine at most.
 */
KX_API pdf_obj *pdf_resolve_indirect(kx_context *ctx, pdf_obj *obj);
KX_API pdf_obj *pdf_resolve_indirect_chain(kx_context *ctx, pdf_obj *obj);

/* A new reference to the object (null when it is free). Throws when it cannot be loaded, even by repairing the file. */
KX_API pdf_obj *pdf_load_object(kx_context *ctx, pdf_document *doc, int num);

/* The same, but returns the object's entry. An entry describes its number until the next edit or repair. */
KX_API pdf_xref_entry *pdf_cache_object(kx_context *ctx, pdf_document *doc, int num);

/*
 * The entry in effect, without loading anything. A number that no section knows gets an unset entry, and is counted
 * from then on. Throws for a negative number and for one above PDF_XREF_NUM_LIMIT.
 */
KX_API pdf_xref_entry *pdf_get_xref_entry(kx_context *ctx, pdf_document *doc, int num);

/* Editing. A number out of range gives a warning and changes nothing. */

/* Reserves a new number, which stays free until it is given a value. */
KX_API int pdf_create_object(kx_context *ctx, pdf_document *doc);

/* Gives a number a new value, which the document keeps. Null deletes it. */
KX_API void pdf_update_object(kx_context *ctx, pdf_document *doc, int num, pdf_obj *obj);
KX_API void pdf_delete_object(kx_context *ctx, pdf_document *doc, int num);

/*
 * Does nothing, as kx_var_imp does: each edit takes effect as it is made, so there is nothing left to finish. It serves
 * as the do-nothing slot of editing code.
 */
KX_API void pdf_finish_edit(void *unused);

/*
 * Makes `data`, which the document keeps, the contents of a stream, given by reference or as its dictionary, and sets
 * Length. Unless `compressed` says that the data is encoded as the dictionary describes, the filters are removed.
 */
KX_API void pdf_update_stream(kx_context *ctx, pdf_document *doc, pdf_obj *stream, kx_buffer *data, int compressed);

/*
 * Each stores an object under a new number and returns a reference to it, which the caller drops. An object that is a
 * reference already is returned as it is; one of another document throws. The `dict` of a stream may be NULL.
 */
KX_API pdf_obj *pdf_add_object(kx_context *ctx, pdf_document *doc, pdf_obj *obj);
KX_API pdf_obj *pdf_add_object_drop(kx_context *ctx, pdf_document *doc, pdf_obj *obj);
KX_API pdf_obj *pdf_add_new_dict(kx_context *ctx, pdf_document *doc, int capacity);
KX_API pdf_obj *pdf_add_new_array(kx_context *ctx, pdf_document *doc, int capacity);
KX_API pdf_obj *pdf_add_stream(kx_context *ctx, pdf_document *doc, kx_buffer *data, pdf_obj *dict, int compressed);

/* The cache */

/* Drops the cached objects that nothing else holds and that can be read from the file again. */
KX_API void pdf_clear_xref(kx_context *ctx, pdf_document *doc);

/* Marks what is in the cache now; pdf_clear_xref_to_mark is pdf_clear_xref for everything that was never marked. */
KX_API void pdf_mark_xref(kx_context *ctx, pdf_document *doc);
KX_API void pdf_clear_xref_to_mark(kx_context *ctx, pdf_document *doc);

/* Sections */

/* Whether the section that edits go into has an entry for the number. */
KX_API int pdf_xref_is_incremental(kx_context *ctx, pdf_document *doc, int num);

/* Moves an object into the incremental section, as every edit of it does. */
KX_API void pdf_xref_ensure_incremental_object(kx_context *ctx, pdf_document *doc, int num);

/* The entry of a number in the oldest section, the one being read; and a new trailer, which it keeps, for it. */
KX_API pdf_xref_entry *pdf_get_populating_xref_entry(kx_context *ctx, pdf_document *doc, int num);
KX_API void pdf_set_populating_xref_trailer(kx_context *ctx, pdf_document *doc, pdf_obj *trailer);

/* Makes the oldest section cover at least the numbers below `count`. */
KX_API void pdf_ensure_solid_xref(kx_context *ctx, pdf_document *doc, int count);

/*
 * Replaces all sections by one with these entries and the newest trailer. Takes over the array (from kx_malloc) and
 * what its entries own; if it throws, nothing has changed and they are still the caller's.
 */
KX_API void pdf_replace_xref(kx_context *ctx, pdf_document *doc, pdf_xref_entry *entries, int count);

/* Has a signature field signed at the next save; keeps both. Later edits go into a section of their own. */
KX_API void pdf_xref_store_unsaved_signature(kx_context *ctx, pdf_document *doc, pdf_obj *field,
                                             pdf_digest_signer *signer);

/* Whether this very handle is waiting in an incremental section to be signed. */
KX_API int pdf_xref_obj_is_unsaved_signature(pdf_document *doc, pdf_obj *field);

/* Repair. Opening a file and loading an object do this by themselves when they need to. */

/* Rebuilds the cross-reference by scanning the whole file. Throws when it finds nothing, and on a second call. */
KX_API void pdf_repair_xref(kx_context *ctx, pdf_document *doc);

/* After pdf_repair_xref, adds the objects that lie inside object streams. */
KX_API void pdf_repair_obj_stms(kx_context *ctx, pdf_document *doc);

KX_END_C

#endif
