/*
 * Navigates, re-roots and prints the node trees of parsed documents. The accessors accept a null
 * node and answer with null or zero, so lookups can be chained without a test between them. Nodes
 * and their strings belong to the document's pool and end together in kx_drop_xml. For printing,
 * kx_debug_xml walks the links and writes an element's opening and closing parts around its
 * children.
 */
#include "runtime/xml/tree.h"

#include "support/bytes.h"

#include <cstdio>

namespace {

void indent(int level)
{
    for (int i = 0; i < level; ++i)
        std::fputs("  ", stdout);
}

void print_text(std::string_view text)
{
    // The two strings run in parallel: a newline is at index 2 of the first, and index 2 of the
    // second is 'n'.
    constexpr std::string_view special = "\b\t\n\f\r\\";
    constexpr std::string_view escapes = "btnfr\\";
    std::putchar('"');
    for (const signed char c : text) {
        if (const size_t index = special.find(c); index != std::string_view::npos)
            std::printf("\\%c", escapes[index]);
        else if (c < ' ')
            std::printf("\\%03o", c & 0777);
        else
            std::putchar(c);
    }
    std::putchar('\n');
}

void print_opening(const kx_xml &node, int level)
{
    indent(level);
    if (node.text)
        return print_text(node.text);
    std::printf("(%s\n", node.name);
    for (const kx_xml_attribute *attribute = node.atts; attribute; attribute = attribute->next) {
        indent(level);
        std::printf("=%s %s\n", attribute->name, attribute->value);
    }
}

void print_closing(const kx_xml &node, int level)
{
    // Must test the same field as print_opening, which writes a text node completely.
    if (node.text)
        return;
    indent(level);
    std::printf(")%s\n", node.name);
}

} // namespace

void kx_drop_xml(kx_context *ctx, kx_xml_doc *doc)
{
    if (doc)
        kx_drop_pool(ctx, doc->pool);
}

kx_xml *kx_xml_root(kx_xml_doc *doc)
{
    return doc ? doc->root : nullptr;
}

void kx_detach_xml(kx_context *, kx_xml_doc *doc, kx_xml *node)
{
    // The parent loses its whole list of children, not just this node, while the node keeps its
    // own links. Nothing is freed, and a null node leaves the document without a root.
    if (node && node->up)
        node->up->down = nullptr;
    doc->root = node;
}

kx_xml *kx_xml_prev(kx_xml *node)
{
    return node ? node->prev : nullptr;
}

kx_xml *kx_xml_next(kx_xml *node)
{
    return node ? node->next : nullptr;
}

kx_xml *kx_xml_up(kx_xml *node)
{
    return node ? node->up : nullptr;
}

kx_xml *kx_xml_down(kx_xml *node)
{
    return node ? node->down : nullptr;
}

const char *kx_xml_text(kx_xml *node)
{
    return node ? node->text : nullptr;
}

const char *kx_xml_tag(kx_xml *node)
{
    return node && node->name[0] ? node->name : nullptr;
}

int kx_xml_is_tag(kx_xml *node, const char *name)
{
    return node && std::strcmp(node->name, name) == 0;
}

const char *kx_xml_att(kx_xml *node, const char *name)
{
    // Attributes are linked last first, so if a name was written twice, the later value is found.
    for (const kx_xml_attribute *attribute = node ? node->atts : nullptr; attribute; attribute = attribute->next) {
        if (std::strcmp(attribute->name, name) == 0)
            return attribute->value;
    }
    return nullptr;
}

kx_xml *kx_xml_find(kx_xml *node, const char *tag)
{
    // The given node itself is tested first, so a loop over matches has to go on with
    // kx_xml_find_next or it would get the same node again.
    while (node && !kx_xml_is_tag(node, tag))
        node = node->next;
    return node;
}

kx_xml *kx_xml_find_next(kx_xml *node, const char *tag)
{
    return kx_xml_find(kx_xml_next(node), tag);
}

kx_xml *kx_xml_find_down(kx_xml *node, const char *tag)
{
    return kx_xml_find(kx_xml_down(node), tag);
}

// Follows the links rather than recursing, because the input sets the depth.
void kx_debug_xml(kx_xml *node, int level)
{
    for (const kx_xml *top = node; node;) {
        print_opening(*node, level);
        if (node->down) {
            node = node->down;
            ++level;
            continue;
        }
        print_closing(*node, level);
        // Climbs out of every element whose last child is done, closing it on the way. The test
        // against top keeps the walk inside the given node, which may have siblings and a parent
        // of its own. For an element a with one empty child b, b opens and closes at level 1, then
        // a closes at level 0 and the loop ends.
        while (node != top && !node->next) {
            node = node->up;
            print_closing(*node, --level);
        }
        node = node != top ? node->next : nullptr;
    }
}
