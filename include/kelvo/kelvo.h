/* Everything of Kelvo that is not particular to PDF; for that, include pdf.h. */
#ifndef KELVO_KELVO_H
#define KELVO_KELVO_H

#include "kelvo/buffer.h"
#include "kelvo/context.h"
#include "kelvo/convenience.h"
#include "kelvo/device.h"
#include "kelvo/display_list.h"
#include "kelvo/document.h"
#include "kelvo/error.h"
#include "kelvo/link.h"
#include "kelvo/memory.h"
#include "kelvo/outline.h"
#include "kelvo/raster_formats.h"
#include "kelvo/stext.h"
#include "kelvo/store.h"
#include "kelvo/system.h"
#include "kelvo/writer.h"

#endif
