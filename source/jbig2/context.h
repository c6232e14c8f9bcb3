// The state of one stream's decoding.
#pragma once

#include "jbig2/segment.h"

enum Jbig2InputState {
    JBIG2_IN_FILE_ID,
    JBIG2_IN_SEQ_HEADER, // Sequential organisation: each header is followed by its data.
    JBIG2_IN_SEQ_DATA,
    JBIG2_IN_RA_HEADERS, // Random-access organisation: all headers come first.
    JBIG2_IN_RA_DATA,
    JBIG2_IN_DONE,
};

enum Jbig2PageState {
    JBIG2_PAGE_SLOT_EMPTY,
    JBIG2_PAGE_SLOT_OPEN,
    JBIG2_PAGE_SLOT_DONE,
    JBIG2_PAGE_SLOT_HANDED_OUT,
    JBIG2_PAGE_SLOT_GIVEN_BACK,
};

struct Jbig2PageRecord {
    static constexpr uint32_t unknown_height = 0xFFFFFFFF;

    Jbig2PageState state = JBIG2_PAGE_SLOT_EMPTY;
    uint32_t number = 0;
    uint32_t width = 0, height = 0;
    uint32_t x_resolution = 0, y_resolution = 0; // Pixels per metre.
    bool black_by_default = false;
    bool striped = false;
    uint16_t stripe_size = 0;
    uint32_t end_row = 0;
    uint32_t most_rows = unknown_height;             // What a growing page may reach.
    kx::HeapPtr<Jbig2Bitmap, kx::jbig2::Heap> image; // Callers hold its address while pages are added.

    bool grows() const { return height == unknown_height; }
    /// The rows below which a region is drawn.
    uint32_t row_limit() const { return grows() ? most_rows : height; }
};

struct Jbig2Context {
    struct NumberedSegment {
        uint32_t number;
        size_t index;
    };

    kx::jbig2::Host host;
    const Jbig2GlobalsContext *globals;
    Jbig2InputState state;

    kx::jbig2::List<uint8_t> input{host.heap};
    size_t consumed = 0;
    size_t searched = 0; // Of the unread input, for the end of a region of unknown length.

    kx::jbig2::List<Jbig2SegmentRecord> segments{host.heap};
    size_t next_segment = 0;                             // The first whose data has not been handled.
    kx::jbig2::List<NumberedSegment> handled{host.heap}; // Sorted by number, then by age.

    kx::jbig2::List<Jbig2PageRecord> pages{host.heap}; // Never empty; the last is the current page.
    uint32_t page_width_limit = UINT32_MAX, page_height_limit = UINT32_MAX;

    kx::Bytes unread() const { return kx::Bytes{input}.subspan(consumed); }
};

/// Makes the page's rows down to `bottom`, or to its last row, of the page's default colour.
bool jbig2_page_make_rows(const kx::jbig2::Host &host, Jbig2PageRecord &page, int64_t bottom);

bool jbig2_page_place_region(const kx::jbig2::Host &host, Jbig2PageRecord &page, const Jbig2Bitmap &region,
                             const Jbig2RegionInfo &info);

/// Marks the current page as done, if it has an image.
bool jbig2_complete_page(Jbig2Context &context);
