// The record of a PDF annotation. pdf/edit makes and changes these; pages own them and the interpreter draws them.
#pragma once

#include "kelvo/pdf/annot.h"
#include "pdf/file/page/page.h"

struct pdf_annot : kx_annot {
    pdf_page *page; // Borrowed: the page outlives its list.
    pdf_obj *obj;
    pdf_obj *ap;     // The appearance stream in use, or null.
    bool changed;    // The appearance has to be made again.
    bool has_new_ap; // The appearance in use has been replaced.
    pdf_annot *next;
};
