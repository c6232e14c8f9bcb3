/*
 * Documents, pages and annotations, whatever their file format.
 *
 * Each is a counted record of slots that a document type fills. The functions here call a slot if it is set and give a
 * harmless default if it is not, or if the record is NULL. Errors of a slot are thrown to the caller.
 *
 * To add a document type, derive the records with kx_new_document_of_size and its kin, and register a handler.
 */
#ifndef KELVO_DOCUMENT_H
#define KELVO_DOCUMENT_H

#include "kelvo/colorspace.h"
#include "kelvo/device.h"
#include "kelvo/geometry.h"
#include "kelvo/link.h"
#include "kelvo/outline.h"
#include "kelvo/separation.h"
#include "kelvo/stream.h"
#include "kelvo/system.h"

KX_BEGIN_C

struct kx_transition;

typedef struct kx_document kx_document;
typedef struct kx_page kx_page;
typedef struct kx_annot kx_annot;

/* A place in a document that survives a change of layout. Its meaning is up to the document type. */
typedef intptr_t kx_bookmark;

typedef enum kx_permission {
    KX_PERMISSION_PRINT = 'p',
    KX_PERMISSION_COPY = 'c',
    KX_PERMISSION_EDIT = 'e',
    KX_PERMISSION_ANNOTATE = 'n'
} kx_permission;

/* A key for kx_lookup_metadata. PDF answers the two below, and "info:" followed by the name of an Info entry. */
typedef const char *kx_metadata_key;
#define KX_META_FORMAT "format"
#define KX_META_ENCRYPTION "encryption"

/* The drop slots release the derived record's own fields; the others do what the functions below describe. */
struct kx_document {
    int refs;
    void (*drop_document)(kx_context *ctx, kx_document *doc);
    int (*needs_password)(kx_context *ctx, kx_document *doc);
    int (*authenticate_password)(kx_context *ctx, kx_document *doc, const char *password);
    int (*has_permission)(kx_context *ctx, kx_document *doc, kx_permission permission);
    kx_outline *(*load_outline)(kx_context *ctx, kx_document *doc);
    void (*layout)(kx_context *ctx, kx_document *doc, float width, float height, float em);
    kx_bookmark (*make_bookmark)(kx_context *ctx, kx_document *doc, int number);
    int (*lookup_bookmark)(kx_context *ctx, kx_document *doc, kx_bookmark bookmark);
    int (*resolve_link)(kx_context *ctx, kx_document *doc, const char *uri, float *x, float *y);
    int (*count_pages)(kx_context *ctx, kx_document *doc);
    kx_page *(*load_page)(kx_context *ctx, kx_document *doc, int number);
    int (*lookup_metadata)(kx_context *ctx, kx_document *doc, kx_metadata_key key, char *buffer, int size);
    kx_colorspace *(*output_intent)(kx_context *ctx, kx_document *doc);
    int did_layout;
    int is_reflowable; /* Set by document types whose pages depend on the layout. */
};

/* A derived page holds a reference to its document, and owns its annotations. */
struct kx_page {
    int refs;
    void (*drop_page)(kx_context *ctx, kx_page *page);
    kx_rect (*bound_page)(kx_context *ctx, kx_page *page);
    void (*run_page_contents)(kx_context *ctx, kx_page *page, kx_device *dev, kx_matrix ctm, kx_progress *progress);
    kx_link *(*load_links)(kx_context *ctx, kx_page *page);
    kx_annot *(*first_annot)(kx_context *ctx, kx_page *page);
    struct kx_transition *(*page_presentation)(kx_context *ctx, kx_page *page, struct kx_transition *transition,
                                               float *duration);
    void (*reserved[2])(void);
    kx_separations *(*separations)(kx_context *ctx, kx_page *page);
    int (*overprint)(kx_context *ctx, kx_page *page);
};

struct kx_annot {
    int refs;
    void (*drop_annot)(kx_context *ctx, kx_annot *annot);
    kx_rect (*bound_annot)(kx_context *ctx, kx_annot *annot);
    void (*run_annot)(kx_context *ctx, kx_annot *annot, kx_device *dev, kx_matrix ctm, kx_progress *progress);
    kx_annot *(*next_annot)(kx_context *ctx, kx_annot *annot);
};

/* How a document type is recognised and opened. A "magic" is a file name or a MIME type. */
typedef struct kx_document_handler {
    /* Optional: how well the type suits the magic, from 0 (not at all) to 100 (certainly). */
    int (*recognize)(kx_context *ctx, const char *magic);
    /* Optional: opens a file by name. */
    kx_document *(*open)(kx_context *ctx, const char *filename);
    /* Opens a stream, to which the document takes a reference of its own. */
    kx_document *(*open_with_stream)(kx_context *ctx, kx_stream *stream);
    /* Two lists that end with NULL. Extensions have no dot. A match in either scores 100. */
    const char *const *extensions;
    const char *const *mimetypes;
} kx_document_handler;

/* Opening */

/*
 * Adds a handler for this context and its clones; the record must outlive them. None is registered at the start. NULL
 * and repeats are ignored; an eleventh handler throws. Register before other threads open documents.
 */
KX_API void kx_register_document_handler(kx_context *ctx, const kx_document_handler *handler);

/* The first handler with the best score above 0, or NULL. Throws if no handler is registered. */
KX_API const kx_document_handler *kx_recognize_document(kx_context *ctx, const char *magic);

/*
 * Open a document with the handler that recognises the name or magic, or else as PDF. They throw if no handler at all
 * is registered or the document cannot be opened. The caller owns the document, and keeps its reference to the stream.
 */
KX_API kx_document *kx_open_document(kx_context *ctx, const char *filename);
KX_API kx_document *kx_open_document_with_stream(kx_context *ctx, const char *magic, kx_stream *stream);

/* Documents */

/* Allocates a zeroed record of `size` bytes that begins with a kx_document. The caller owns the one reference. */
KX_API kx_document *kx_new_document_of_size(kx_context *ctx, size_t size);
KX_API kx_document *kx_keep_document(kx_context *ctx, kx_document *doc);
KX_API void kx_drop_document(kx_context *ctx, kx_document *doc);

/* Whether the document can only be read after kx_authenticate_password. */
KX_API int kx_needs_password(kx_context *ctx, kx_document *doc);

/* Tries a password; nonzero if it is accepted. */
KX_API int kx_authenticate_password(kx_context *ctx, kx_document *doc, const char *password);

/* Whether the document grants a permission. The library only reports this; honouring it is up to the host. */
KX_API int kx_has_permission(kx_context *ctx, kx_document *doc, kx_permission permission);

/* The table of contents, which the caller owns, or NULL. */
KX_API kx_outline *kx_load_outline(kx_context *ctx, kx_document *doc);

/* Whether the pages depend on kx_layout_document. */
KX_API int kx_is_document_reflowable(kx_context *ctx, kx_document *doc);

/* Lays a reflowable document out for a page and font size. Without this call it gets 450 by 600 at 12 points. */
KX_API void kx_layout_document(kx_context *ctx, kx_document *doc, float width, float height, float em);

/* Remember a page, and find it again after a new layout. */
KX_API kx_bookmark kx_make_bookmark(kx_context *ctx, kx_document *doc, int number);
KX_API int kx_lookup_bookmark(kx_context *ctx, kx_document *doc, kx_bookmark bookmark);

/* The page that an internal link leads to, or -1. The target point goes to *x and *y, either of which may be NULL. */
KX_API int kx_resolve_link(kx_context *ctx, kx_document *doc, const char *uri, float *x, float *y);

/* The number of pages; for a reflowable document, in its current layout. */
KX_API int kx_count_pages(kx_context *ctx, kx_document *doc);

/*
 * Loads a page, counting from 0. The caller owns it. Throws for a number out of range, a page that cannot be read, or a
 * document that still needs its password.
 */
KX_API kx_page *kx_load_page(kx_context *ctx, kx_document *doc, int number);

/* Copies a piece of metadata into `buffer`. For a key without an answer the result is -1 and the text empty. */
KX_API int kx_lookup_metadata(kx_context *ctx, kx_document *doc, kx_metadata_key key, char *buffer, int size);

/* The colour space that the document was prepared for (borrowed), or NULL. */
KX_API kx_colorspace *kx_document_output_intent(kx_context *ctx, kx_document *doc);

/* Pages */

/* Allocates a zeroed record of `size` bytes that begins with a kx_page. The caller owns the one reference. */
KX_API kx_page *kx_new_page_of_size(kx_context *ctx, size_t size);
KX_API kx_page *kx_keep_page(kx_context *ctx, kx_page *page);
KX_API void kx_drop_page(kx_context *ctx, kx_page *page);

/* The area of the page, in points. */
KX_API kx_rect kx_bound_page(kx_context *ctx, kx_page *page);

/*
 * Draw a page on a device: its contents and then its annotations, or its contents alone. `progress` may be NULL. An
 * abort ends the run quietly. An error inside a PDF content stream is only a warning, counted in progress->errors: a
 * syntax error skips its operator, and any other ends that stream. Data that has not arrived throws KX_ERROR_NOT_YET,
 * unless progress->incomplete_ok lets the run skip it. Other errors are thrown.
 */
KX_API void kx_run_page(kx_context *ctx, kx_page *page, kx_device *dev, kx_matrix ctm, kx_progress *progress);
KX_API void kx_run_page_contents(kx_context *ctx, kx_page *page, kx_device *dev, kx_matrix ctm, kx_progress *progress);

/* The links of the page, which the caller owns, or NULL. */
KX_API kx_link *kx_load_links(kx_context *ctx, kx_page *page);

/*
 * How the page is presented in a slide show. Fills and returns `transition`, or returns NULL if the page has none. The
 * seconds to show the page go to *duration, which may be NULL.
 */
KX_API struct kx_transition *kx_page_presentation(kx_context *ctx, kx_page *page, struct kx_transition *transition,
                                                  float *duration);

/* The spot colours that the page uses, which the caller owns, or NULL. */
KX_API kx_separations *kx_page_separations(kx_context *ctx, kx_page *page);
KX_API int kx_page_uses_overprint(kx_context *ctx, kx_page *page);

/* Annotations */

/* Allocates a zeroed record of `size` bytes that begins with a kx_annot. The caller owns the one reference. */
KX_API kx_annot *kx_new_annot_of_size(kx_context *ctx, size_t size);
KX_API kx_annot *kx_keep_annot(kx_context *ctx, kx_annot *annot);
KX_API void kx_drop_annot(kx_context *ctx, kx_annot *annot);

/* Walk the annotations of a page. They are borrowed from it; NULL ends the walk. */
KX_API kx_annot *kx_first_annot(kx_context *ctx, kx_page *page);
KX_API kx_annot *kx_next_annot(kx_context *ctx, kx_annot *annot);

/* The area of the annotation in page space. */
KX_API kx_rect kx_bound_annot(kx_context *ctx, kx_annot *annot);

/* Draws one annotation, with the conventions of kx_run_page. */
KX_API void kx_run_annot(kx_context *ctx, kx_annot *annot, kx_device *dev, kx_matrix ctm, kx_progress *progress);

KX_END_C

#endif
