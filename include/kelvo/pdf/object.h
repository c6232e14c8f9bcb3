/*
 * PDF objects: null, booleans, numbers, strings, names, references, arrays and dictionaries.
 *
 * Unless a function says otherwise:
 * - It resolves an indirect reference before it looks at a value, and so may throw KX_ERROR_NOT_YET while a file is
 *   still arriving.
 * - A getter answers a wrong kind, a missing key or an index out of range with 0, NULL or "". The objects and texts
 *   it returns are borrowed: they last until their container is edited or their document drops them from its cache.
 * - A constructor returns a reference that the caller drops.
 * - An edit throws KX_ERROR_GENERIC, before it changes anything, for a container of the wrong kind, an index out of
 *   range, a key that is not a name or an item of another document. The container takes its own reference to an
 *   item; the forms that end in _drop also drop the caller's, whether they succeed or throw.
 *
 * Only keeping and dropping are safe from several threads at once.
 */
#ifndef KELVO_PDF_OBJECT_H
#define KELVO_PDF_OBJECT_H

#include "kelvo/geometry.h"
#include "kelvo/pdf/names.h"

KX_BEGIN_C

/* Making objects */

/* A new number object, which the caller owns. */
KX_API pdf_obj *pdf_new_int(kx_context *ctx, int64_t value);
KX_API pdf_obj *pdf_new_real(kx_context *ctx, float value);

/* A string of a copy of the bytes. */
KX_API pdf_obj *pdf_new_string(kx_context *ctx, const char *bytes, size_t length);

/* The built-in name of this text when there is one, else a new name. */
KX_API pdf_obj *pdf_new_name(kx_context *ctx, const char *text);

/* References and containers are bound to a document (which may be NULL) but do not keep it alive. */
KX_API pdf_obj *pdf_new_indirect(kx_context *ctx, pdf_document *doc, int num, int gen);
KX_API pdf_obj *pdf_new_array(kx_context *ctx, pdf_document *doc, int capacity);
KX_API pdf_obj *pdf_new_dict(kx_context *ctx, pdf_document *doc, int capacity);

/* Arrays of four and of six reals. */
KX_API pdf_obj *pdf_new_rect(kx_context *ctx, pdf_document *doc, kx_rect rect);
KX_API pdf_obj *pdf_new_matrix(kx_context *ctx, pdf_document *doc, kx_matrix matrix);

/* A new container that shares the items of the old one. Throws for an object of another kind. */
KX_API pdf_obj *pdf_copy_array(kx_context *ctx, pdf_obj *array);
KX_API pdf_obj *pdf_copy_dict(kx_context *ctx, pdf_obj *dict);

/* Copies containers at every depth and shares everything else. References are not followed. */
KX_API pdf_obj *pdf_deep_copy_obj(kx_context *ctx, pdf_obj *obj);

/* Null, the booleans and the built-in names are not counted: they pass through, and their count reads 0. */
KX_API pdf_obj *pdf_keep_obj(kx_context *ctx, pdf_obj *obj);
KX_API void pdf_drop_obj(kx_context *ctx, pdf_obj *obj);
KX_API int pdf_obj_refs(kx_context *ctx, pdf_obj *obj);

/* Kinds */

/* Whether obj, after following a reference, is of that kind. A NULL obj counts as null. */
KX_API int pdf_is_null(kx_context *ctx, pdf_obj *obj);
KX_API int pdf_is_bool(kx_context *ctx, pdf_obj *obj);
KX_API int pdf_is_int(kx_context *ctx, pdf_obj *obj);
KX_API int pdf_is_real(kx_context *ctx, pdf_obj *obj);
KX_API int pdf_is_number(kx_context *ctx, pdf_obj *obj);
KX_API int pdf_is_string(kx_context *ctx, pdf_obj *obj);
KX_API int pdf_is_name(kx_context *ctx, pdf_obj *obj);
KX_API int pdf_is_array(kx_context *ctx, pdf_obj *obj);
KX_API int pdf_is_dict(kx_context *ctx, pdf_obj *obj);

/* These two do not resolve. The kind's name is a word for messages, such as "dictionary". */
KX_API int pdf_is_indirect(kx_context *ctx, pdf_obj *obj);
KX_API const char *pdf_obj_kind_name(kx_context *ctx, pdf_obj *obj);

/* Values */

/* 1 when obj, after following a reference, is true; 0 for false and for anything else. */
KX_API int pdf_to_bool(kx_context *ctx, pdf_obj *obj);

/* A real is rounded (halves upwards) and saturates. pdf_to_int of an integer gives its low 32 bits. */
KX_API int pdf_to_int(kx_context *ctx, pdf_obj *obj);
KX_API int64_t pdf_to_int64(kx_context *ctx, pdf_obj *obj);
KX_API float pdf_to_real(kx_context *ctx, pdf_obj *obj);
KX_API const char *pdf_to_name(kx_context *ctx, pdf_obj *obj);

/* The bytes of a string, which a NUL follows, and their count. `length` may be NULL. */
KX_API const char *pdf_to_str_buf(kx_context *ctx, pdf_obj *obj);
KX_API size_t pdf_to_str_len(kx_context *ctx, pdf_obj *obj);
KX_API const char *pdf_to_string(kx_context *ctx, pdf_obj *obj, size_t *length);

/* A text string as UTF-8. The string owns the text; making it can throw KX_ERROR_MEMORY. */
KX_API const char *pdf_to_text_string(kx_context *ctx, pdf_obj *obj);

/* An array as a rectangle with ordered corners (else all zero), or as a matrix (else the identity). */
KX_API kx_rect pdf_to_rect(kx_context *ctx, pdf_obj *array);
KX_API kx_matrix pdf_to_matrix(kx_context *ctx, pdf_obj *array);

/* The parts of a reference, which is not resolved. */
KX_API int pdf_to_num(kx_context *ctx, pdf_obj *ref);
KX_API int pdf_to_gen(kx_context *ctx, pdf_obj *ref);
KX_API pdf_document *pdf_get_indirect_document(kx_context *ctx, pdf_obj *ref);

/* The document of a reference, array or dictionary. */
KX_API pdf_document *pdf_get_bound_document(kx_context *ctx, pdf_obj *obj);

/* The number of a reference, or of the numbered object that a container is part of (0 for none). */
KX_API int pdf_obj_parent_num(kx_context *ctx, pdf_obj *obj);

/* Makes a container, and the containers directly inside it, part of the object `num`. */
KX_API void pdf_set_obj_parent(kx_context *ctx, pdf_obj *obj, int num);

/* Change an integer, or shorten a string, in place: for everyone who shares it, and unnoticed by its document. */
KX_API void pdf_set_int(kx_context *ctx, pdf_obj *obj, int64_t value);
KX_API void pdf_set_str_len(kx_context *ctx, pdf_obj *obj, size_t length);

/* Comparing */

/*
 * 0 for equal objects. Numbers of one kind, strings and names are ordered; other differences give some nonzero value.
 * References are compared by number alone, 1 differs from 1.0, and the order of a dictionary's keys counts.
 */
KX_API int pdf_objcmp(kx_context *ctx, pdf_obj *a, pdf_obj *b);

/* The same after resolving both arguments (but nothing inside them). */
KX_API int pdf_objcmp_resolve(kx_context *ctx, pdf_obj *a, pdf_obj *b);

/* 1 when both are names of the same text. */
KX_API int pdf_name_eq(kx_context *ctx, pdf_obj *a, pdf_obj *b);

/* Flags. The constants (null, booleans, built-in names) have none. */

/* A walk marks the objects it is inside, to notice cycles. pdf_mark_obj returns the mark as it was before. */
KX_API int pdf_obj_marked(kx_context *ctx, pdf_obj *obj);
KX_API int pdf_mark_obj(kx_context *ctx, pdf_obj *obj);
KX_API void pdf_unmark_obj(kx_context *ctx, pdf_obj *obj);

/* The dirty bit is set and cleared by these calls alone. */
KX_API int pdf_obj_is_dirty(kx_context *ctx, pdf_obj *obj);
KX_API void pdf_dirty_obj(kx_context *ctx, pdf_obj *obj);
KX_API void pdf_clean_obj(kx_context *ctx, pdf_obj *obj);

/* What a resource dictionary remembers of the scans made when a page is loaded. */
typedef enum pdf_memo_slot { PDF_MEMO_BLENDING, PDF_MEMO_OVERPRINT } pdf_memo_slot;

/* Store and fetch a boolean, without resolving. pdf_obj_memo returns 0 when the slot holds nothing. */
KX_API void pdf_set_obj_memo(kx_context *ctx, pdf_obj *obj, pdf_memo_slot slot, int value);
KX_API int pdf_obj_memo(kx_context *ctx, pdf_obj *obj, pdf_memo_slot slot, int *value);

/* Reading arrays */

/*
 * The length of an array, and its item at index, borrowed, or NULL when index is out of range. A reference is followed;
 * anything but an array has length 0.
 */
KX_API int pdf_array_len(kx_context *ctx, pdf_obj *array);
KX_API pdf_obj *pdf_array_get(kx_context *ctx, pdf_obj *array, int index);

/* The index of the first item that pdf_objcmp finds equal, or -1; and whether there is one. */
KX_API int pdf_array_find(kx_context *ctx, pdf_obj *array, pdf_obj *obj);
KX_API int pdf_array_contains(kx_context *ctx, pdf_obj *array, pdf_obj *obj);

/* pdf_array_get followed by the pdf_to_ function of the same name. */
KX_API int pdf_array_get_bool(kx_context *ctx, pdf_obj *array, int index);
KX_API int pdf_array_get_int(kx_context *ctx, pdf_obj *array, int index);
KX_API float pdf_array_get_real(kx_context *ctx, pdf_obj *array, int index);
KX_API const char *pdf_array_get_string(kx_context *ctx, pdf_obj *array, int index, size_t *length);
KX_API const char *pdf_array_get_text_string(kx_context *ctx, pdf_obj *array, int index);
KX_API kx_rect pdf_array_get_rect(kx_context *ctx, pdf_obj *array, int index);
KX_API kx_matrix pdf_array_get_matrix(kx_context *ctx, pdf_obj *array, int index);

/* Editing arrays */

/* Appends. pdf_array_push returns the item. */
KX_API pdf_obj *pdf_array_push(kx_context *ctx, pdf_obj *array, pdf_obj *item);
KX_API void pdf_array_push_drop(kx_context *ctx, pdf_obj *array, pdf_obj *item);

/* Inserts before, or replaces, the item at `index`. An index equal to the length appends. */
KX_API void pdf_array_insert(kx_context *ctx, pdf_obj *array, pdf_obj *item, int index);
KX_API void pdf_array_insert_drop(kx_context *ctx, pdf_obj *array, pdf_obj *item, int index);
KX_API void pdf_array_put(kx_context *ctx, pdf_obj *array, int index, pdf_obj *item);
KX_API void pdf_array_put_drop(kx_context *ctx, pdf_obj *array, int index, pdf_obj *item);

/* Removes an item; the later ones move down. */
KX_API void pdf_array_delete(kx_context *ctx, pdf_obj *array, int index);

/* Append a new object. The last two return the new, empty container (borrowed). */
KX_API void pdf_array_push_bool(kx_context *ctx, pdf_obj *array, int value);
KX_API void pdf_array_push_int(kx_context *ctx, pdf_obj *array, int64_t value);
KX_API void pdf_array_push_real(kx_context *ctx, pdf_obj *array, float value);
KX_API void pdf_array_push_name(kx_context *ctx, pdf_obj *array, const char *text);
KX_API void pdf_array_push_string(kx_context *ctx, pdf_obj *array, const char *bytes, size_t length);
KX_API void pdf_array_push_text_string(kx_context *ctx, pdf_obj *array, const char *utf8);
KX_API pdf_obj *pdf_array_push_array(kx_context *ctx, pdf_obj *array, int capacity);
KX_API pdf_obj *pdf_array_push_dict(kx_context *ctx, pdf_obj *array, int capacity);

/* Reading dictionaries */

/* The entries by position. They keep the order they were put in, until there are more than 100: then they are sorted.
 */
KX_API int pdf_dict_len(kx_context *ctx, pdf_obj *dict);
KX_API pdf_obj *pdf_dict_get_key(kx_context *ctx, pdf_obj *dict, int index);
KX_API pdf_obj *pdf_dict_get_val(kx_context *ctx, pdf_obj *dict, int index);

/* Orders the entries by key, byte by byte. */
KX_API void pdf_sort_dict(kx_context *ctx, pdf_obj *dict);

/* The value (not resolved) under a key given as a name or as text. */
KX_API pdf_obj *pdf_dict_get(kx_context *ctx, pdf_obj *dict, pdf_obj *key);
KX_API pdf_obj *pdf_dict_gets(kx_context *ctx, pdf_obj *dict, const char *key);

/* The value under the key, or else under its abbreviation. */
KX_API pdf_obj *pdf_dict_geta(kx_context *ctx, pdf_obj *dict, pdf_obj *key, pdf_obj *abbreviation);
KX_API pdf_obj *pdf_dict_getsa(kx_context *ctx, pdf_obj *dict, const char *key, const char *abbreviation);

/* Follows a list of keys, which PDF_OBJ_NULL ends, through nested dictionaries. */
KX_API pdf_obj *pdf_dict_getl(kx_context *ctx, pdf_obj *dict, ...);

/* Follows a path such as "Root/Pages/Count". Throws for a path of 256 bytes or more. */
KX_API pdf_obj *pdf_dict_getp(kx_context *ctx, pdf_obj *dict, const char *path);

/* The value in the dictionary or in the nearest one up its chain of Parent entries. */
KX_API pdf_obj *pdf_dict_get_inheritable(kx_context *ctx, pdf_obj *dict, pdf_obj *key);

/* pdf_dict_get followed by the pdf_to_ function of the same name. */
KX_API int pdf_dict_get_bool(kx_context *ctx, pdf_obj *dict, pdf_obj *key);
KX_API int pdf_dict_get_int(kx_context *ctx, pdf_obj *dict, pdf_obj *key);
KX_API float pdf_dict_get_real(kx_context *ctx, pdf_obj *dict, pdf_obj *key);
KX_API const char *pdf_dict_get_name(kx_context *ctx, pdf_obj *dict, pdf_obj *key);
KX_API const char *pdf_dict_get_string(kx_context *ctx, pdf_obj *dict, pdf_obj *key, size_t *length);
KX_API const char *pdf_dict_get_text_string(kx_context *ctx, pdf_obj *dict, pdf_obj *key);
KX_API kx_rect pdf_dict_get_rect(kx_context *ctx, pdf_obj *dict, pdf_obj *key);
KX_API kx_matrix pdf_dict_get_matrix(kx_context *ctx, pdf_obj *dict, pdf_obj *key);

/* Editing dictionaries */

/* Stores a value under a key given as a name or as text. A null value is stored like any other. */
KX_API void pdf_dict_put(kx_context *ctx, pdf_obj *dict, pdf_obj *key, pdf_obj *value);
KX_API void pdf_dict_put_drop(kx_context *ctx, pdf_obj *dict, pdf_obj *key, pdf_obj *value);
KX_API void pdf_dict_puts(kx_context *ctx, pdf_obj *dict, const char *key, pdf_obj *value);
KX_API void pdf_dict_puts_drop(kx_context *ctx, pdf_obj *dict, const char *key, pdf_obj *value);

/* pdf_dict_put_drop that hands the replaced value (or NULL) to the caller, who drops it. `old_value` may be NULL. */
KX_API void pdf_dict_get_put_drop(kx_context *ctx, pdf_obj *dict, pdf_obj *key, pdf_obj *value, pdf_obj **old_value);

/* Stores a value at the end of a list of keys, which PDF_OBJ_NULL ends, making the dictionaries that are missing. */
KX_API void pdf_dict_putl(kx_context *ctx, pdf_obj *dict, pdf_obj *value, ...);
KX_API void pdf_dict_putl_drop(kx_context *ctx, pdf_obj *dict, pdf_obj *value, ...);

/* The same with a path such as "A/B/C", of less than 256 bytes. Here a null value deletes the last key. */
KX_API void pdf_dict_putp(kx_context *ctx, pdf_obj *dict, const char *path, pdf_obj *value);
KX_API void pdf_dict_putp_drop(kx_context *ctx, pdf_obj *dict, const char *path, pdf_obj *value);

/* Removes a key when it is there; the last entry takes its place. */
KX_API void pdf_dict_del(kx_context *ctx, pdf_obj *dict, pdf_obj *key);
KX_API void pdf_dict_dels(kx_context *ctx, pdf_obj *dict, const char *key);

/* Sets the value of the entry at `index` to null and leaves its key. */
KX_API void pdf_dict_clear_val(kx_context *ctx, pdf_obj *dict, int index);

/* Store a new object. The last two return the new, empty container (borrowed). */
KX_API void pdf_dict_put_bool(kx_context *ctx, pdf_obj *dict, pdf_obj *key, int value);
KX_API void pdf_dict_put_int(kx_context *ctx, pdf_obj *dict, pdf_obj *key, int64_t value);
KX_API void pdf_dict_put_real(kx_context *ctx, pdf_obj *dict, pdf_obj *key, float value);
KX_API void pdf_dict_put_name(kx_context *ctx, pdf_obj *dict, pdf_obj *key, const char *text);
KX_API void pdf_dict_put_string(kx_context *ctx, pdf_obj *dict, pdf_obj *key, const char *bytes, size_t length);
KX_API void pdf_dict_put_text_string(kx_context *ctx, pdf_obj *dict, pdf_obj *key, const char *utf8);
KX_API void pdf_dict_put_rect(kx_context *ctx, pdf_obj *dict, pdf_obj *key, kx_rect rect);
KX_API void pdf_dict_put_matrix(kx_context *ctx, pdf_obj *dict, pdf_obj *key, kx_matrix matrix);
KX_API pdf_obj *pdf_dict_put_array(kx_context *ctx, pdf_obj *dict, pdf_obj *key, int capacity);
KX_API pdf_obj *pdf_dict_put_dict(kx_context *ctx, pdf_obj *dict, pdf_obj *key, int capacity);

/* Text strings: UTF-16BE or UTF-8 after a byte-order mark, else PDFDocEncoding (ISO 32000-2, 7.9.2.2) */

/* A string of the text: as it is when it is ASCII, else in UTF-16BE. */
KX_API pdf_obj *pdf_new_text_string(kx_context *ctx, const char *utf8);

/* The UTF-8 form of bytes, of a string, of a stream's data, or of either of the two. Free it with kx_free. */
KX_API char *pdf_new_utf8_from_pdf_string(kx_context *ctx, const char *bytes, size_t length);
KX_API char *pdf_new_utf8_from_pdf_string_obj(kx_context *ctx, pdf_obj *string);
KX_API char *pdf_new_utf8_from_pdf_stream_obj(kx_context *ctx, pdf_obj *stream);
KX_API char *pdf_load_stream_or_string_as_utf8(kx_context *ctx, pdf_obj *obj);

KX_END_C

#endif
