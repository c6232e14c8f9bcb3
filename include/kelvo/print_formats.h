/*
 * Raster pages for printers: PCL 5, PCLm, PWG raster and PostScript.
 *
 * The functions follow the pattern of raster_formats.h. None of the formats holds alpha or spot colours, and a
 * resolution that is not positive counts as 96 dpi. The document writers take the options of kx_parse_draw_options as
 * well as their own, and their default path is "out." and the format's extension.
 */
#ifndef KELVO_PRINT_FORMATS_H
#define KELVO_PRINT_FORMATS_H

#include "kelvo/band_writer.h"
#include "kelvo/bitmap.h"
#include "kelvo/document.h"
#include "kelvo/writer.h"

KX_BEGIN_C

/* What a PCL printer can do. */
enum {
    KX_PCL_SPACING_1 = 0x1, /* Blank rows are skipped by moving the cursor, */
    KX_PCL_SPACING_2 = 0x2, /* or, with either of these, by a raster offset. */
    KX_PCL_SPACING_3 = 0x4,
    KX_PCL_MODE_2 = 0x8,     /* Run-length compression. */
    KX_PCL_MODE_3 = 0x10,    /* Delta-row compression as well. */
    KX_PCL_EOG_RESET = 0x20, /* The end of graphics undoes page_init. */
    KX_PCL_HAS_DUPLEX = 0x40,
    KX_PCL_HAS_PAPER_SIZE = 0x80,
    KX_PCL_HAS_COPIES = 0x100,
    KX_PCL_IS_LJET4PJL = 0x200,
    KX_PCL_IS_OCE9050 = 0x400,
    KX_PCL_HAS_CUSTOM_PAPER = 0x1000
};

typedef struct kx_pcl_options {
    int features;
    const char *page_init; /* Sent before each page; a format whose one "%d", if any, gets the resolution. Borrowed. */
    int paper_size;        /* The printer's code for it, or 0 to choose one for each page. */
} kx_pcl_options;

/* Fills in the options for a printer: generic (also for NULL or ""), ljet4, dj500, fs600, lj, lj2, lj3, lj3d, lj4,
 * lj4pl, lj4d, lp2563b or oce9050. Throws for any other name. */
KX_API void kx_pcl_select_preset(kx_context *ctx, kx_pcl_options *options, const char *name);

/* Fills in and returns the options from a string: preset=NAME, then spacing=0 to 3, and yes or no for mode2, mode3,
 * eog_reset, has_duplex, has_papersize, has_copies, is_ljet4pjl and is_oce9050. Throws for a bad value. */
KX_API kx_pcl_options *kx_parse_pcl_options(kx_context *ctx, kx_pcl_options *options, const char *text);

/* PCL: RGB pixmaps up to 10921 pixels wide, or bitmaps of one component. NULL options mean the generic preset. */
KX_API kx_band_writer *kx_new_color_pcl_band_writer(kx_context *ctx, kx_output *out, const kx_pcl_options *options);
KX_API kx_band_writer *kx_new_mono_pcl_band_writer(kx_context *ctx, kx_output *out, const kx_pcl_options *options);
KX_API void kx_write_pixmap_as_pcl(kx_context *ctx, kx_output *out, const kx_pixmap *pixmap,
                                   const kx_pcl_options *options);
KX_API void kx_write_bitmap_as_pcl(kx_context *ctx, kx_output *out, const kx_bitmap *bitmap,
                                   const kx_pcl_options *options);

/* With colorspace=mono the pages are halftoned. */
KX_API kx_document_writer *kx_new_pcl_writer(kx_context *ctx, const char *path, const char *options);

typedef struct kx_pclm_options {
    int compress;     /* 1 for flate. */
    int strip_height; /* In rows; 0 means 16. */
    int page_count;
} kx_pclm_options;

/* Fills in and returns the options from a string: compression=none or flate, strip-height=N. Throws for a bad value. */
KX_API kx_pclm_options *kx_parse_pclm_options(kx_context *ctx, kx_pclm_options *options, const char *text);

/* PCLm, a subset of PDF: gray or RGB. The options may be NULL. One band writer makes one file of any number of pages,
 * whose end it writes when it is dropped; a failure then is only a warning. The other functions write whole files. */
KX_API kx_band_writer *kx_new_pclm_band_writer(kx_context *ctx, kx_output *out, const kx_pclm_options *options);
KX_API void kx_write_pixmap_as_pclm(kx_context *ctx, kx_output *out, const kx_pixmap *pixmap,
                                    const kx_pclm_options *options);
KX_API void kx_save_pixmap_as_pclm(kx_context *ctx, kx_pixmap *pixmap, const char *filename, int append,
                                   const kx_pclm_options *options);
KX_API kx_document_writer *kx_new_pclm_writer(kx_context *ctx, const char *path, const char *options);

/* The fields of a PWG page header (PWG 5102.4) that do not follow from the image. Strings are padded with NULs. */
typedef struct kx_pwg_options {
    char media_class[64], media_color[64], media_type[64], output_type[64];
    int advance_distance, advance_media, collate, cut_media, duplex, insert_sheet, jog, leading_edge, manual_feed;
    int media_position, media_weight, mirror_print, negative_print, num_copies, orientation, output_face_up;
    int page_size[2]; /* Not used: the size is computed. */
    int separations, tray_switch, tumble, media_type_num, compression, row_count, row_feed, row_step;
    char rendering_intent[64], page_size_name[64];
} kx_pwg_options;

/* PWG raster pages: gray, RGB or CMYK pixmaps, or bitmaps of one component. NULL options mean zeros. A file has to
 * begin with the four bytes "RaS2", which these do not write. */
KX_API kx_band_writer *kx_new_pwg_band_writer(kx_context *ctx, kx_output *out, const kx_pwg_options *options);
KX_API kx_band_writer *kx_new_mono_pwg_band_writer(kx_context *ctx, kx_output *out, const kx_pwg_options *options);
KX_API void kx_write_pixmap_as_pwg_page(kx_context *ctx, kx_output *out, const kx_pixmap *pixmap,
                                        const kx_pwg_options *options);
KX_API void kx_write_bitmap_as_pwg_page(kx_context *ctx, kx_output *out, const kx_bitmap *bitmap,
                                        const kx_pwg_options *options);

/* A whole PWG file. With colorspace=mono the pages are halftoned. */
KX_API kx_document_writer *kx_new_pwg_writer(kx_context *ctx, const char *path, const char *options);

/* PostScript: gray, RGB or CMYK. A band writer's pages go between the file's header and its trailer. */
KX_API void kx_write_ps_file_header(kx_context *ctx, kx_output *out);
KX_API kx_band_writer *kx_new_ps_band_writer(kx_context *ctx, kx_output *out);
KX_API void kx_write_ps_file_trailer(kx_context *ctx, kx_output *out, int pages);

/* Whole PostScript files. */
KX_API void kx_write_pixmap_as_ps(kx_context *ctx, kx_output *out, const kx_pixmap *pixmap);
KX_API void kx_save_pixmap_as_ps(kx_context *ctx, kx_pixmap *pixmap, const char *filename, int append);
KX_API kx_document_writer *kx_new_ps_writer(kx_context *ctx, const char *path, const char *options);

/* Writes a Tavlet skeleton, which tells a proofing tool the document's path, the size of each page in pixels at this
 * resolution, and the two profiles to use. Throws when there are no pages or one cannot be loaded. */
KX_API void kx_save_tavlet(kx_context *ctx, const char *document_path, kx_document *doc, const char *filename,
                           int resolution, const char *print_profile, const char *display_profile);

KX_END_C

#endif
