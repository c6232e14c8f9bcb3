/*
 * The annotations of a PDF page: listing, creating and deleting them, and their properties.
 *
 * Geometry is given and returned in page space, like pdf_bound_page. Texts are UTF-8; those returned are borrowed and
 * last until the property is set. A colour is 0 (none), 1 (gray), 3 (RGB) or 4 (CMYK) components from 0 to 1.
 *
 * Some properties belong to certain kinds of annotation only. Each of those has a pdf_annot_has_ function, and its
 * other functions throw for the wrong kind unless they say otherwise.
 *
 * An annotation is drawn from its appearance stream. One that lacks it, such as a new one, is given one from its
 * properties when its page is next loaded, which may also adjust its rectangle: so load the page again before drawing
 * or saving it. Setting a property does not replace an appearance that exists.
 */
#ifndef KELVO_PDF_ANNOT_H
#define KELVO_PDF_ANNOT_H

#include "kelvo/geometry.h"
#include "kelvo/pdf/types.h"

KX_BEGIN_C

/* The subtypes (ISO 32000-1, 12.5.6). */
typedef enum pdf_annot_kind {
    PDF_ANNOT_UNKNOWN = -1,
    PDF_ANNOT_TEXT,
    PDF_ANNOT_LINK,
    PDF_ANNOT_FREE_TEXT,
    PDF_ANNOT_LINE,
    PDF_ANNOT_SQUARE,
    PDF_ANNOT_CIRCLE,
    PDF_ANNOT_POLYGON,
    PDF_ANNOT_POLY_LINE,
    PDF_ANNOT_HIGHLIGHT,
    PDF_ANNOT_UNDERLINE,
    PDF_ANNOT_SQUIGGLY,
    PDF_ANNOT_STRIKE_OUT,
    PDF_ANNOT_STAMP,
    PDF_ANNOT_CARET,
    PDF_ANNOT_INK,
    PDF_ANNOT_POPUP,
    PDF_ANNOT_FILE_ATTACHMENT,
    PDF_ANNOT_SOUND,
    PDF_ANNOT_MOVIE,
    PDF_ANNOT_WIDGET,
    PDF_ANNOT_SCREEN,
    PDF_ANNOT_PRINTER_MARK,
    PDF_ANNOT_TRAP_NET,
    PDF_ANNOT_WATERMARK,
    PDF_ANNOT_3D
} pdf_annot_kind;

/* Bits of pdf_annot_flags (ISO 32000-1, 12.5.3). */
typedef enum pdf_annot_flag {
    PDF_ANNOT_IS_INVISIBLE = 1,
    PDF_ANNOT_IS_HIDDEN = 2,
    PDF_ANNOT_IS_PRINT = 4,
    PDF_ANNOT_IS_NO_ZOOM = 8,
    PDF_ANNOT_IS_NO_ROTATE = 16,
    PDF_ANNOT_IS_NO_VIEW = 32
} pdf_annot_flag;

typedef enum pdf_line_ending {
    PDF_ANNOT_LE_NONE,
    PDF_ANNOT_LE_SQUARE,
    PDF_ANNOT_LE_CIRCLE,
    PDF_ANNOT_LE_DIAMOND,
    PDF_ANNOT_LE_OPEN_ARROW,
    PDF_ANNOT_LE_CLOSED_ARROW,
    PDF_ANNOT_LE_BUTT,
    PDF_ANNOT_LE_R_OPEN_ARROW,
    PDF_ANNOT_LE_R_CLOSED_ARROW,
    PDF_ANNOT_LE_SLASH
} pdf_line_ending;

/* Names. A kind is passed as an int, so that any number may be asked about. */

/* The Subtype name of a kind, else "UNKNOWN"; and the kind of exactly this name, else PDF_ANNOT_UNKNOWN. */
KX_API const char *pdf_string_from_annot_type(kx_context *ctx, int kind);
KX_API pdf_annot_kind pdf_annot_type_from_string(kx_context *ctx, const char *name);

/* Between line endings and their names, as text or as a built-in name. Whatever is not known counts as "None". */
KX_API const char *pdf_string_from_line_ending(kx_context *ctx, int ending);
KX_API pdf_obj *pdf_name_from_line_ending(kx_context *ctx, int ending);
KX_API pdf_line_ending pdf_line_ending_from_string(kx_context *ctx, const char *name);
KX_API pdf_line_ending pdf_line_ending_from_name(kx_context *ctx, pdf_obj *name);

/* The annotations of a page */

/* Walk a page's annotations, which it owns. NULL after the last. The links and pop-ups of the file are left out. */
KX_API pdf_annot *pdf_first_annot(kx_context *ctx, pdf_page *page);
KX_API pdf_annot *pdf_next_annot(kx_context *ctx, pdf_annot *annot);

/* Adds a printable annotation of a pdf_annot_kind after the others. The page owns it. Throws for an unknown kind. */
KX_API pdf_annot *pdf_create_annot(kx_context *ctx, pdf_page *page, int kind);

/* Removes an annotation from the page and drops it. Nothing happens when it is not one of this page's. */
KX_API void pdf_delete_annot(kx_context *ctx, pdf_page *page, pdf_annot *annot);

/* Properties of every kind */

/* The kind, and the dictionary (borrowed). The dictionary of a widget is a field for kelvo/pdf/form.h. */
KX_API pdf_annot_kind pdf_annot_type(kx_context *ctx, pdf_annot *annot);
KX_API pdf_obj *pdf_annot_obj(kx_context *ctx, pdf_annot *annot);

/* Marks the annotation as changed and its document as edited, as the setters do. */
KX_API void pdf_dirty_annot(kx_context *ctx, pdf_annot *annot);

/* The rectangle. The first two are the same. */
KX_API kx_rect pdf_annot_rect(kx_context *ctx, pdf_annot *annot);
KX_API kx_rect pdf_bound_annot(kx_context *ctx, pdf_annot *annot);
KX_API void pdf_set_annot_rect(kx_context *ctx, pdf_annot *annot, kx_rect rect);

/* Makes the rectangle a square of 25 from this corner, for an icon that is neither zoomed nor rotated. */
KX_API void pdf_set_text_annot_position(kx_context *ctx, pdf_annot *annot, kx_point corner);

/* The matrix that fits the appearance stream, after its own Matrix, onto the rectangle in PDF user space. */
KX_API kx_matrix pdf_annot_transform(kx_context *ctx, pdf_annot *annot);

/* The pdf_annot_flag bits. */
KX_API int pdf_annot_flags(kx_context *ctx, pdf_annot *annot);
KX_API void pdf_set_annot_flags(kx_context *ctx, pdf_annot *annot, int flags);

/* The text. Setting it removes its rich-text form. */
KX_API const char *pdf_annot_contents(kx_context *ctx, pdf_annot *annot);
KX_API void pdf_set_annot_contents(kx_context *ctx, pdf_annot *annot, const char *text);

/* The width of the border or line, 1 by default. Setting it removes the Border array and the border effect. */
KX_API float pdf_annot_border(kx_context *ctx, pdf_annot *annot);
KX_API void pdf_set_annot_border(kx_context *ctx, pdf_annot *annot, float width);

/* The opacity, 1 by default. */
KX_API float pdf_annot_opacity(kx_context *ctx, pdf_annot *annot);
KX_API void pdf_set_annot_opacity(kx_context *ctx, pdf_annot *annot, float opacity);

/* The alignment of text: 0 left (as is any other number), 1 centred, 2 right. A widget inherits it from its field. */
KX_API int pdf_annot_quadding(kx_context *ctx, pdf_annot *annot);
KX_API void pdf_set_annot_quadding(kx_context *ctx, pdf_annot *annot, int quadding);

/* The colour, and a widget's background and border colours. The getters accept NULL for either result. */
KX_API void pdf_annot_color(kx_context *ctx, pdf_annot *annot, int *n, float color[4]);
KX_API void pdf_annot_MK_BG(kx_context *ctx, pdf_annot *annot, int *n, float color[4]);
KX_API void pdf_annot_MK_BC(kx_context *ctx, pdf_annot *annot, int *n, float color[4]);

/* Throws for a count that no colour has, and for a NULL `color` even when `n` is 0. */
KX_API void pdf_set_annot_color(kx_context *ctx, pdf_annot *annot, int n, const float *color);

/*
 * The font, size (0: automatic) and RGB colour of text, from the annotation, a widget's field or the form. The font is
 * a static text: "Cour", "Helv", "TiRo", "Symb" or "ZaDb". Without any of them it is black "Helv" of size 12.
 */
KX_API void pdf_annot_default_appearance(kx_context *ctx, pdf_annot *annot, const char **font, float *size,
                                         float color[3]);
KX_API void pdf_set_annot_default_appearance(kx_context *ctx, pdf_annot *annot, const char *font, float size,
                                             const float color[3]);

/* Read and write the same as a default appearance string (ISO 32000-1, 12.7.3.3), which is cut to fit `buffer`. */
KX_API void pdf_parse_default_appearance(kx_context *ctx, const char *text, const char **font, float *size,
                                         float color[3]);
KX_API void pdf_print_default_appearance(kx_context *ctx, char *buffer, size_t buffer_size, const char *font,
                                         float size, const float color[3]);

/* Properties of some kinds */

/* The author of a markup annotation. */
KX_API int pdf_annot_has_author(kx_context *ctx, pdf_annot *annot);
KX_API const char *pdf_annot_author(kx_context *ctx, pdf_annot *annot);
KX_API void pdf_set_annot_author(kx_context *ctx, pdf_annot *annot, const char *author);

/* Seconds since 1970 in UTC, or 0 for none. Any kind can be asked; only those with an author can be given one. */
KX_API int64_t pdf_annot_modification_date(kx_context *ctx, pdf_annot *annot);
KX_API void pdf_set_annot_modification_date(kx_context *ctx, pdf_annot *annot, int64_t seconds);

/* Whether a note or a pop-up is shown open. */
KX_API int pdf_annot_has_open(kx_context *ctx, pdf_annot *annot);
KX_API int pdf_annot_is_open(kx_context *ctx, pdf_annot *annot);
KX_API void pdf_set_annot_is_open(kx_context *ctx, pdf_annot *annot, int is_open);

/* The icon of a note, attachment or sound, or the design of a stamp: "Note", "PushPin", "Speaker", "Draft" at first. */
KX_API int pdf_annot_has_icon_name(kx_context *ctx, pdf_annot *annot);
KX_API const char *pdf_annot_icon_name(kx_context *ctx, pdf_annot *annot);
KX_API void pdf_set_annot_icon_name(kx_context *ctx, pdf_annot *annot, const char *name);

/* The colour inside a shape or a line ending; see pdf_annot_color. Any kind can be asked for it. */
KX_API int pdf_annot_has_interior_color(kx_context *ctx, pdf_annot *annot);
KX_API void pdf_annot_interior_color(kx_context *ctx, pdf_annot *annot, int *n, float color[4]);
KX_API void pdf_set_annot_interior_color(kx_context *ctx, pdf_annot *annot, int n, const float *color);

/* The two endings of a line. */
KX_API int pdf_annot_has_line_ending_styles(kx_context *ctx, pdf_annot *annot);
KX_API void pdf_annot_line_ending_styles(kx_context *ctx, pdf_annot *annot, pdf_line_ending *start,
                                         pdf_line_ending *end);
KX_API void pdf_set_annot_line_ending_styles(kx_context *ctx, pdf_annot *annot, pdf_line_ending start,
                                             pdf_line_ending end);

/* One of the two. Any kind can be asked for it. */
KX_API pdf_line_ending pdf_annot_line_start_style(kx_context *ctx, pdf_annot *annot);
KX_API pdf_line_ending pdf_annot_line_end_style(kx_context *ctx, pdf_annot *annot);
KX_API void pdf_set_annot_line_start_style(kx_context *ctx, pdf_annot *annot, pdf_line_ending start);
KX_API void pdf_set_annot_line_end_style(kx_context *ctx, pdf_annot *annot, pdf_line_ending end);

/* The end points of a line. */
KX_API int pdf_annot_has_line(kx_context *ctx, pdf_annot *annot);
KX_API void pdf_annot_line(kx_context *ctx, pdf_annot *annot, kx_point *start, kx_point *end);
KX_API void pdf_set_annot_line(kx_context *ctx, pdf_annot *annot, kx_point start, kx_point end);

/* The vertices of a polygon or polyline. Setting them all throws for a count below 1. */
KX_API int pdf_annot_has_vertices(kx_context *ctx, pdf_annot *annot);
KX_API int pdf_annot_vertex_count(kx_context *ctx, pdf_annot *annot);
KX_API kx_point pdf_annot_vertex(kx_context *ctx, pdf_annot *annot, int index);
KX_API void pdf_set_annot_vertices(kx_context *ctx, pdf_annot *annot, int count, const kx_point *vertices);
KX_API void pdf_set_annot_vertex(kx_context *ctx, pdf_annot *annot, int index, kx_point vertex);
KX_API void pdf_add_annot_vertex(kx_context *ctx, pdf_annot *annot, kx_point vertex);
KX_API void pdf_clear_annot_vertices(kx_context *ctx, pdf_annot *annot);

/* The quadrilaterals around marked text, read as x and y of the corners of a kx_quad. Setting fewer than 1 throws. */
KX_API int pdf_annot_has_quad_points(kx_context *ctx, pdf_annot *annot);
KX_API int pdf_annot_quad_point_count(kx_context *ctx, pdf_annot *annot);
KX_API void pdf_annot_quad_point(kx_context *ctx, pdf_annot *annot, int index, float corners[8]);
KX_API void pdf_set_annot_quad_points(kx_context *ctx, pdf_annot *annot, int count, const kx_quad *quads);
KX_API void pdf_add_annot_quad_point(kx_context *ctx, pdf_annot *annot, kx_quad quad);
KX_API void pdf_clear_annot_quad_points(kx_context *ctx, pdf_annot *annot);

/* The strokes of an ink annotation: their number, the number of points in one, and one of those points. */
KX_API int pdf_annot_has_ink_list(kx_context *ctx, pdf_annot *annot);
KX_API int pdf_annot_ink_list_count(kx_context *ctx, pdf_annot *annot);
KX_API int pdf_annot_ink_list_stroke_count(kx_context *ctx, pdf_annot *annot, int stroke);
KX_API kx_point pdf_annot_ink_list_stroke_vertex(kx_context *ctx, pdf_annot *annot, int stroke, int index);

/* Replace the strokes by `count` new ones, whose points follow each other in `points`; add one; remove them all. */
KX_API void pdf_set_annot_ink_list(kx_context *ctx, pdf_annot *annot, int count, const int *point_counts,
                                   const kx_point *points);
KX_API void pdf_add_annot_ink_list(kx_context *ctx, pdf_annot *annot, int point_count, const kx_point *points);
KX_API void pdf_clear_annot_ink_list(kx_context *ctx, pdf_annot *annot);

KX_END_C

#endif
