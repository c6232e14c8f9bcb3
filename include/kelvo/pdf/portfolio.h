/*
 * Portfolios: a document's embedded files (the entries) and the fields that describe them (the schema). Both are
 * numbered from 0, the entries from the last name to the first. A field number out of range throws.
 */
#ifndef KELVO_PDF_PORTFOLIO_H
#define KELVO_PDF_PORTFOLIO_H

#include "kelvo/buffer.h"
#include "kelvo/pdf/types.h"

KX_BEGIN_C

typedef enum pdf_portfolio_schema_type {
    PDF_FIELD_KIND_N, /* a number */
    PDF_FIELD_KIND_SIZE,
    PDF_FIELD_KIND_S, /* a text */
    PDF_FIELD_KIND_D, /* a date */
    PDF_FIELD_KIND_DESC,
    PDF_FIELD_KIND_MODDATE,
    PDF_FIELD_KIND_CREATIONDATE,
    PDF_FIELD_KIND_F, /* the file name */
    PDF_FIELD_KIND_OTHER
} pdf_portfolio_schema_type;

typedef struct pdf_portfolio_schema {
    pdf_portfolio_schema_type type;
    int visible;
    int editable;
    pdf_obj *name;
} pdf_portfolio_schema;

/* The number of fields in the schema of the portfolio; 0 when the document is not a portfolio. */
KX_API int pdf_count_portfolio_schema(kx_context *ctx, pdf_document *doc);

/* Describes a field; the name is borrowed. */
KX_API void pdf_portfolio_schema_info(kx_context *ctx, pdf_document *doc, int field, pdf_portfolio_schema *info);

/* Moves a field to a position among the others; beyond their end it goes last. */
KX_API void pdf_reorder_portfolio_schema(kx_context *ctx, pdf_document *doc, int field, int position);
KX_API void pdf_rename_portfolio_schema(kx_context *ctx, pdf_document *doc, int field, const char *name, size_t length);

/* Deletes a field, and its value from every entry. */
KX_API void pdf_delete_portfolio_schema(kx_context *ctx, pdf_document *doc, int field);

/* Adds a field, and takes over the reference in `info->name`. Throws when the document has no Schema dictionary. */
KX_API void pdf_add_portfolio_schema(kx_context *ctx, pdf_document *doc, int position,
                                     const pdf_portfolio_schema *info);

/* These throw when the tree of embedded files is malformed, and remove its empty nodes. */
KX_API int pdf_count_portfolio_entries(kx_context *ctx, pdf_document *doc);

/* An entry's file specification, its name, or both (borrowed); NULL when there is no such entry. */
KX_API pdf_obj *pdf_portfolio_entry_obj(kx_context *ctx, pdf_document *doc, int entry);
KX_API pdf_obj *pdf_portfolio_entry_name(kx_context *ctx, pdf_document *doc, int entry);
KX_API pdf_obj *pdf_portfolio_entry_obj_name(kx_context *ctx, pdf_document *doc, int entry, pdf_obj **name);

/* A new buffer of the embedded file. */
KX_API kx_buffer *pdf_portfolio_entry(kx_context *ctx, pdf_document *doc, int entry);

/* Reads (borrowed, or NULL) and stores an entry's value for a field. The size cannot be stored. */
KX_API pdf_obj *pdf_portfolio_entry_info(kx_context *ctx, pdf_document *doc, int entry, int field);
KX_API void pdf_set_portfolio_entry_info(kx_context *ctx, pdf_document *doc, int entry, int field, pdf_obj *value);

/* Embeds `data` under `name` and returns the number of the new entry. */
KX_API int pdf_add_portfolio_entry(kx_context *ctx, pdf_document *doc, const char *name, size_t name_length,
                                   const char *description, size_t description_length, const char *filename,
                                   size_t filename_length, const char *unicode_filename, size_t unicode_length,
                                   kx_buffer *data);

KX_END_C

#endif
