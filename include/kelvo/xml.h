/*
 * A small, forgiving XML parser. It does not validate: closing tags are not matched, prefixes are dropped from tags,
 * names are ASCII and cut to 39 bytes, and a DTD's entities are not expanded (those of HTML 4.01 are known).
 * Input is UTF-8, or UTF-16 with a byte-order mark; all text that comes out is UTF-8.
 *
 * Nodes and strings belong to their document. The functions that read a node accept NULL and then find nothing.
 */
#ifndef KELVO_XML_H
#define KELVO_XML_H

#include "kelvo/buffer.h"

KX_BEGIN_C

typedef struct kx_xml_doc kx_xml_doc;
typedef struct kx_xml kx_xml; /* An element or a text node. */

/* Parses a buffer into a document that the caller drops. Text that is only white space makes a node only with
 * `preserve_white`. Throws KX_ERROR_GENERIC on a syntax error. */
KX_API kx_xml_doc *kx_parse_xml(kx_context *ctx, kx_buffer *buffer, int preserve_white);
KX_API void kx_drop_xml(kx_context *ctx, kx_xml_doc *doc);

/* The first top-level node; any others are its siblings. */
KX_API kx_xml *kx_xml_root(kx_xml_doc *doc);

/* Makes `node` the root. Its parent is left without children. */
KX_API void kx_detach_xml(kx_context *ctx, kx_xml_doc *doc, kx_xml *node);

/* The siblings, the parent and the first child, or NULL. */
KX_API kx_xml *kx_xml_prev(kx_xml *node);
KX_API kx_xml *kx_xml_next(kx_xml *node);
KX_API kx_xml *kx_xml_up(kx_xml *node);
KX_API kx_xml *kx_xml_down(kx_xml *node);

/* A text node's text, or NULL for an element. */
KX_API const char *kx_xml_text(kx_xml *node);

/* An element's name, or NULL for a text node; and whether it is `name`. */
KX_API const char *kx_xml_tag(kx_xml *node);
KX_API int kx_xml_is_tag(kx_xml *node, const char *name);

/* An attribute's value, or NULL. Of repeated attributes the last one counts. */
KX_API const char *kx_xml_att(kx_xml *node, const char *name);

/* The first element with this tag among siblings, starting at the node, at its next sibling, or at its first child. */
KX_API kx_xml *kx_xml_find(kx_xml *node, const char *tag);
KX_API kx_xml *kx_xml_find_next(kx_xml *node, const char *tag);
KX_API kx_xml *kx_xml_find_down(kx_xml *node, const char *tag);

/* Prints a node and all below it to standard output, indented from `level` on. */
KX_API void kx_debug_xml(kx_xml *node, int level);

KX_END_C

#endif
