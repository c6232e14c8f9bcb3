// A decoder for JBIG2 (ITU-T T.88). Create a context, feed it, finish the page, take it, hand it back, destroy the
// context. Nothing throws: failures are results, and the reasons go to the message function.
#pragma once

#include "support/bytes.h"

/// The caller may derive from this to attach its own state. The hooks answer null on failure.
struct Jbig2MemoryHooks {
    void *(*alloc)(const Jbig2MemoryHooks *hooks, size_t size);
    void (*free)(const Jbig2MemoryHooks *hooks, void *block);
    /// May be null. Asked between rows and strips: if it answers true, what remains of the region stays white.
    bool (*stop_requested)(const Jbig2MemoryHooks *hooks) = nullptr;
};

enum Jbig2MessageLevel { JBIG2_MSG_DEBUG, JBIG2_MSG_INFO, JBIG2_MSG_WARNING, JBIG2_MSG_FATAL };

/// `segment` is -1 for a message that concerns none.
using Jbig2MessageFunc = void (*)(void *data, const char *text, Jbig2MessageLevel level, int32_t segment);

enum Jbig2ContextFlags {
    JBIG2_STANDALONE_FILE = 0,
    JBIG2_EMBEDDED_STREAM = 1, // Bare segments in sequence, without a file header, as in PDF.
};

struct Jbig2Context;
struct Jbig2Bitmap;

/// A context that has been fed the segments that pages share. It is only read from then on, so any number of threads
/// may use it; it must outlive the contexts that do.
using Jbig2GlobalsContext = Jbig2Context;

/// Null hooks mean the C library's allocator, and a null function prints fatal messages to standard error. Messages
/// below `least_level` are not even formatted. Returns null when memory runs out.
Jbig2Context *jbig2_context_create(const Jbig2MemoryHooks *hooks, Jbig2ContextFlags options,
                                   const Jbig2GlobalsContext *globals, Jbig2MessageFunc on_message, void *message_data,
                                   Jbig2MessageLevel least_level = JBIG2_MSG_DEBUG);
void jbig2_context_destroy(Jbig2Context *context);

/// Takes the next piece of the stream. Answers 0, or -1 on a failure; the page so far can be taken even then.
int jbig2_feed_data(Jbig2Context *context, const uint8_t *data, size_t size);

Jbig2GlobalsContext *jbig2_globals_from_context(Jbig2Context *context);
void jbig2_globals_destroy(Jbig2GlobalsContext *globals);

/// Pages that begin after this call keep only their `width` x `height` pixels at the top left, and what lies beyond is
/// not decoded: a caller that can use no more of a page need not pay for more.
void jbig2_clip_pages(Jbig2Context *context, uint32_t width, uint32_t height);

/// Declares the current page complete. Answers 0, or -1 if there is none.
int jbig2_finish_page(Jbig2Context *context);

/// The next complete page, which lasts as long as its context, or null.
const Jbig2Bitmap *jbig2_take_page(Jbig2Context *context);
void jbig2_hand_back_page(Jbig2Context *context, const Jbig2Bitmap *page);

/// The rows from the top down, each padded to whole bytes. The top bit is the leftmost pixel, and 1 is black.
kx::Bytes jbig2_bitmap_bytes(const Jbig2Bitmap *bitmap);

/// The rows of a page that follow those of jbig2_bitmap_bytes: no region reached them, so they are all of the page's
/// default colour. Rows are made only as regions reach them.
struct Jbig2PageTail {
    uint64_t bytes;
    bool black;
};
Jbig2PageTail jbig2_page_tail(const Jbig2Context *context, const Jbig2Bitmap *page);
