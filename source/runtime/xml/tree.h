// The records of a parsed XML document. All of them live in the document's pool.
#pragma once

#include "kelvo/containers.h"
#include "kelvo/xml.h"

namespace kx {
inline constexpr size_t xml_name_size = 40;
}

struct kx_xml_attribute {
    char name[kx::xml_name_size];
    const char *value;
    kx_xml_attribute *next;
};

struct kx_xml {
    char name[kx::xml_name_size]; // Empty for a text node.
    const char *text;
    kx_xml_attribute *atts; // The last one written comes first.
    kx_xml *up;
    kx_xml *down;
    kx_xml *last; // The last child; only right while parsing.
    kx_xml *prev;
    kx_xml *next;
};

struct kx_xml_doc {
    kx_pool *pool;
    kx_xml *root;
};
