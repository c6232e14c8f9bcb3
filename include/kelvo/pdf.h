/* The whole PDF interface. */
#ifndef KELVO_PDF_H
#define KELVO_PDF_H

#include "kelvo/kelvo.h"

#include "kelvo/pdf/annot.h"
#include "kelvo/pdf/cmap.h"
#include "kelvo/pdf/crypt.h"
#include "kelvo/pdf/device.h"
#include "kelvo/pdf/document.h"
#include "kelvo/pdf/encoding.h"
#include "kelvo/pdf/font.h"
#include "kelvo/pdf/form.h"
#include "kelvo/pdf/graft.h"
#include "kelvo/pdf/image.h"
#include "kelvo/pdf/javascript.h"
#include "kelvo/pdf/layers.h"
#include "kelvo/pdf/names.h"
#include "kelvo/pdf/navigation.h"
#include "kelvo/pdf/object.h"
#include "kelvo/pdf/page.h"
#include "kelvo/pdf/page_tree.h"
#include "kelvo/pdf/parse.h"
#include "kelvo/pdf/portfolio.h"
#include "kelvo/pdf/print.h"
#include "kelvo/pdf/processor.h"
#include "kelvo/pdf/resources.h"
#include "kelvo/pdf/rewrite.h"
#include "kelvo/pdf/run.h"
#include "kelvo/pdf/save.h"
#include "kelvo/pdf/signature.h"
#include "kelvo/pdf/stream.h"
#include "kelvo/pdf/types.h"
#include "kelvo/pdf/xobject.h"
#include "kelvo/pdf/xref.h"

#endif
