#include "arguments.h"
#include <kelvo/kelvo.h>
#include <kelvo/pdf.h>

static const char usage[] = "usage: first-page INPUT.pdf OUTPUT.png [PASSWORD]\n"
                            "\n"
                            "  draws the first page of a PDF file at 144 dpi into a PNG file\n";

int main(int argc, char **argv)
{
    kx_document *volatile doc = NULL;
    kx_pixmap *volatile pixmap = NULL;
    volatile int status = 0;
    char **const args = utf8_arguments(argc, argv);

    char *volatile password = NULL;
    kx_context *ctx;
    if (argc > 1 && asks_for_help(args[1]))
        return show_help(usage);
    if (argc < 3)
        return usage_error("first-page", usage, "INPUT and OUTPUT are needed", NULL);
    if (argc > 4)
        return usage_error("first-page", usage, "one argument too many:", args[4]);
    ctx = kx_new_context(NULL, NULL, KX_STORE_DEFAULT);
    if (!ctx)
        return 1;
    if (argc == 4)
        password = take_secret(args[3]); /* Out of the command line, where other users could read it. */
    kx_try(ctx) {
        doc = (kx_document *)pdf_open_document(ctx, args[1]);
        /* Until the password is given, the pages of an encrypted file cannot be loaded. */
        if (argc == 4 && !kx_authenticate_password(ctx, doc, password ? password : args[3]))
            kx_throw(ctx, KX_ERROR_GENERIC, "wrong password for %s", args[1]);
        pixmap = kx_new_pixmap_from_page_number(ctx, doc, 0, kx_scale(2, 2), kx_device_rgb(ctx), 0);
        kx_save_pixmap_as_png(ctx, pixmap, args[2]);
    }
    kx_always(ctx) {
        kx_drop_pixmap(ctx, pixmap);
        kx_drop_document(ctx, doc);
    }
    kx_catch(ctx) {
        status = 1; /* The library has printed the reason; kx_caught_message has it too. */
    }
    kx_drop_context(ctx);
    free(password);
    return status;
}
