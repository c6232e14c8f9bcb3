/* Everything of Kelvo that is not particular to PDF; for that, include pdf.h. */
#ifndef KELVO_KELVO_H
#define KELVO_KELVO_H

#include "kelvo/band_writer.h"
#include "kelvo/buffer.h"
#include "kelvo/containers.h"
#include "kelvo/context.h"
#include "kelvo/convenience.h"
#include "kelvo/deflate.h"
#include "kelvo/device.h"
#include "kelvo/display_list.h"
#include "kelvo/document.h"
#include "kelvo/error.h"
#include "kelvo/filter.h"
#include "kelvo/format.h"
#include "kelvo/geometry.h"
#include "kelvo/link.h"
#include "kelvo/memory.h"
#include "kelvo/os.h"
#include "kelvo/outline.h"
#include "kelvo/output.h"
#include "kelvo/random.h"
#include "kelvo/raster_formats.h"
#include "kelvo/stext.h"
#include "kelvo/store.h"
#include "kelvo/stream.h"
#include "kelvo/strings.h"
#include "kelvo/system.h"
#include "kelvo/writer.h"

#endif
