/* Everything of Kelvo that is not particular to PDF; for that, include pdf.h. */
#ifndef KELVO_KELVO_H
#define KELVO_KELVO_H

#include "kelvo/buffer.h"
#include "kelvo/context.h"
#include "kelvo/error.h"
#include "kelvo/memory.h"
#include "kelvo/store.h"
#include "kelvo/system.h"

#endif
