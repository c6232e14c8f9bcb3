// The portable anymaps (P1 to P6) and the arbitrary map (P7). A file may hold several images in a row.
#include "graphics/pixmap/rows.h"
#include "graphics/readers/reader.h"
#include "support/ascii.h"

#include <bit>

namespace kx::pnm {
namespace {

constexpr int max_maxval = 65535;
constexpr std::string_view whitespace = "\t\n\r ", line_ends = "\n\r";

/// Reads the text of headers and of plain samples.
class Scanner {
public:
    Scanner(kx_context *ctx, Bytes data) : ctx_{ctx}, rest_{as_text(data)} {}

    bool at_end() const { return rest_.empty(); }
    Bytes rest() const { return as_bytes(rest_); }

    // Takes what is left when `count` is larger. The skipping functions rely on this: a search
    // that finds nothing gives npos, and so takes the whole rest.
    std::string_view take(size_t count)
    {
        const std::string_view taken = rest_.substr(0, count);
        rest_.remove_prefix(taken.size());
        return taken;
    }

    /// Skips white space and comments.
    void skip_optional_space()
    {
        while (at_space())
            take(rest_.front() == '#' ? rest_.find_first_of(line_ends) : 1);
    }

    void skip_space()
    {
        require_more("whitespace");
        require(ctx_, at_space(), "expected whitespace in pnm image");
        skip_optional_space();
    }

    /// The same, but no further than the end of the line, where binary samples start.
    void skip_rest_of_line()
    {
        require_more("whitespace");
        require(ctx_, at_space(), "expected whitespace/comment in pnm image");
        take(rest_.find_first_not_of("\t "));
        if (at_one_of("#"))
            take(rest_.find_first_of(line_ends));
        // One byte at most, since the next may already be a sample that happens to look like white
        // space.
        if (at_one_of(line_ends))
            take(1);
    }

    void skip_through_line_feed()
    {
        require_more("whitespace");
        take(rest_.find('\n'));
        take(1);
    }

    int read_digit()
    {
        require_more("number");
        require(ctx_, is_digit(rest_.front()), "expected numeric field in pnm image");
        return take(1).front() - '0';
    }

    // Stops growing at the largest int, so a number with too many digits does not wrap around to a
    // small or negative one.
    int read_number()
    {
        int number = read_digit();
        while (!at_end() && is_digit(rest_.front()))
            number = saturate<int>(int64_t{number} * 10 + read_digit());
        return number;
    }

    int read_number_and_space()
    {
        const int number = read_number();
        skip_space();
        return number;
    }

    /// The entry of `table` that the next word names.
    const auto &read_name(const auto &table, const char *what)
    {
        require_more(what);
        const std::string_view word = take(rest_.find_first_of(whitespace));
        for (const auto &entry : table) {
            if (entry.name == word)
                return entry;
        }
        kx_throw(ctx_, KX_ERROR_GENERIC, "unknown %s in pnm image", what);
    }

private:
    bool at_one_of(std::string_view set) const { return !at_end() && std::ranges::count(set, rest_.front()) != 0; }
    bool at_space() const { return at_one_of(whitespace) || at_one_of("#"); }

    void require_more(const char *what) const
    {
        if (at_end())
            kx_throw(ctx_, KX_ERROR_GENERIC, "cannot parse %s in pnm image", what);
    }

    kx_context *ctx_;
    std::string_view rest_;
};

enum class Storage {
    digits,  // One for each pixel, and 0 is white.
    numbers, // In decimal.
    bits,    // Rows start at a whole byte, and 0 is white.
    flags,   // A byte for each sample, and 0 is black.
    binary,  // One or two bytes for each sample.
};

struct Image {
    int width = 0, height = 0, maxval = 0;
    int colorants = 1;
    bool alpha = false;
    Storage storage = Storage::binary;
    // From the first sample to the end of the data, so later images are in it too.
    Bytes raster;

    size_t samples_per_row() const { return static_cast<size_t>(width) * (colorants + alpha); }
    size_t sample_count() const { return samples_per_row() * height; }
    size_t packed_row_size() const { return divide_up<size_t>(samples_per_row(), 8); }
    unsigned sample_depth() const { return maxval > 255 ? 16 : 8; }
};

// Needs a maxval of at least 1, which both callers check first. Past this point the sample count
// fits in 32 bits, so the products that the raster sizes come from cannot overflow.
void check_size(kx_context *ctx, const Image &image)
{
    require_height(ctx, image.height);
    require_width(ctx, image.width);
    const unsigned depth = std::bit_width(static_cast<unsigned>(image.maxval));
    require(ctx, has_moderate_size(image.width, image.height, image.colorants + image.alpha, depth), "image too large");
}

/// The header of P1 to P6, after the signature.
Image read_anymap_header(kx_context *ctx, Scanner &text, int form)
{
    // The forms go round in threes: 1 and 4 are bitmaps, 2 and 5 gray, 3 and 6 colour, with the
    // plain ones first.
    const bool is_plain = form <= 3, is_bitmap = form % 3 == 1;
    Image image;
    image.colorants = form % 3 == 0 ? 3 : 1;
    image.width = text.read_number_and_space();
    if (is_bitmap) {
        // No space is skipped after the last number of the header here: skip_rest_of_line() has to
        // see it, or bytes of a binary raster that look like space or a comment would be lost.
        image.height = text.read_number();
        image.maxval = 1;
        image.storage = is_plain ? Storage::digits : Storage::bits;
    } else {
        image.height = text.read_number_and_space();
        image.maxval = text.read_number();
        image.storage = is_plain ? Storage::numbers : Storage::binary;
    }
    // Plain numbers have to start right at the text, while read_plain_sample() skips the space
    // before a digit by itself.
    if (image.storage == Storage::numbers)
        text.skip_space();
    else
        text.skip_rest_of_line();

    if (image.maxval < 1 || image.maxval > max_maxval)
        kx_throw(ctx, KX_ERROR_GENERIC, "maximum sample value of out range in pnm image: %d", image.maxval);
    check_size(ctx, image);
    return image;
}

struct TupleType {
    std::string_view name;
    int colorants;
    bool alpha;

    int depth() const { return colorants + alpha; }
};

/// A header without a tuple type gets the first of its depth. Black and white is told from gray by the maxval alone.
constexpr TupleType tuple_types[] = {
    {"BLACKANDWHITE", 1, false}, {"BLACKANDWHITE_ALPHA", 1, true},
    {"GRAYSCALE", 1, false},     {"GRAYSCALE_ALPHA", 1, true},
    {"RGB", 3, false},           {"CMYK", 4, false},
    {"RGB_ALPHA", 3, true},      {"CMYK_ALPHA", 4, true},
};

struct PamFields {
    int width = 0, height = 0, depth = 0, maxval = 0;
    const TupleType *type = nullptr;
};

struct PamToken {
    std::string_view name;
    // Null for the tokens that set no number. ENDHDR is caught by name, so a null one that gets
    // further means TUPLTYPE.
    int PamFields::*number = nullptr;
};

constexpr PamToken pam_tokens[] = {
    {"WIDTH", &PamFields::width},
    {"HEIGHT", &PamFields::height},
    {"DEPTH", &PamFields::depth},
    {"MAXVAL", &PamFields::maxval},
    {"TUPLTYPE"},
    {"ENDHDR"},
};

// A token that appears twice keeps its last value, and a number that is left out stays 0, which
// read_pam_header() refuses.
PamFields read_pam_fields(Scanner &text)
{
    PamFields fields;
    while (!text.at_end()) {
        const PamToken &token = text.read_name(pam_tokens, "header token");
        if (token.name == "ENDHDR") {
            text.skip_through_line_feed();
            break;
        }
        text.skip_space();
        if (token.number)
            fields.*token.number = text.read_number();
        else
            fields.type = &text.read_name(tuple_types, "tuple type");
        // Brings the text to the next token, as read_name() skips no space of its own.
        text.skip_space();
    }
    return fields;
}

/// Some writers pack black and white samples into bits. That shows only in the data, or the next image, coming early.
bool is_packed(const Image &image, Bytes data)
{
    // For 16 by 2 samples this is 4, while a byte for each would take 32. If another signature
    // follows at 4, or the data ends before 32, the samples are bits. When both sizes agree, as
    // for gray with a width of 1, enough data means flags.
    const size_t packed_end = image.packed_row_size() * image.height;
    const bool next_image_follows = fits_within(packed_end, 2, data.size()) && data[packed_end] == 'P' &&
                                    data[packed_end + 1] >= '0' && data[packed_end + 1] <= '7';
    return (next_image_follows ? packed_end : data.size()) < image.sample_count();
}

Image read_pam_header(kx_context *ctx, Scanner &text)
{
    const PamFields fields = read_pam_fields(text);
    // Without a tuple type, depth 4 gives CMYK, which stands before RGB_ALPHA in the table. A
    // depth that no type has, such as 0 or 6, gives the end of the table.
    const TupleType *type = fields.type ? fields.type : std::ranges::find(tuple_types, fields.depth, &TupleType::depth);
    require(ctx, type != std::end(tuple_types), "cannot guess tuple type based on depth in pnm image");
    require(ctx, fields.depth == type->depth(), "depth out of tuple type range");
    require(ctx, fields.maxval >= 1 && fields.maxval <= max_maxval, "maxval out of range");

    Image image{fields.width, fields.height, fields.maxval, type->colorants, type->alpha, Storage::binary, {}};
    check_size(ctx, image);
    if (image.colorants == 1 && image.maxval == 1)
        image.storage = is_packed(image, text.rest()) ? Storage::bits : Storage::flags;
    return image;
}

/// Samples above the maxval wrap around.
uint8_t to_byte(int sample, int maxval)
{
    // Rounds down: 1 of 2 gives 127. Going through int makes the wrapping well defined, so 200 of
    // 100 gives 510 and then 254.
    return static_cast<uint8_t>(static_cast<int>(static_cast<float>(sample) / static_cast<float>(maxval) * 255));
}

uint8_t read_plain_sample(Scanner &text, const Image &image)
{
    // Space behind a sample is taken as well, so that after the last one the text stands at the
    // next signature or at its end.
    if (image.storage == Storage::numbers)
        return to_byte(std::min(text.read_number_and_space(), image.maxval), image.maxval);
    // Digits may follow one another without space, so `0110` is four samples: white, black, black,
    // white.
    text.skip_optional_space();
    const int digit = text.read_digit();
    text.skip_optional_space();
    return digit == 0 ? 255 : 0;
}

/// Passes over the samples, and so makes sure that they are all there before a pixmap is made for them.
void skip_raster(kx_context *ctx, Scanner &text, const Image &image)
{
    if (image.storage == Storage::digits || image.storage == Storage::numbers) {
        for (size_t left = image.sample_count(); left > 0; --left)
            read_plain_sample(text, image);
    } else if (image.storage == Storage::bits) {
        const size_t size = image.packed_row_size() * image.height;
        require(ctx, text.take(size).size() == size, "truncated packed image");
    } else {
        const size_t size = image.sample_count() * (image.sample_depth() / 8);
        require(ctx, text.take(size).size() == size, "truncated image");
    }
}

// Reads a header, notes where the samples start and leaves the text behind them, where a further
// image must begin at once with its signature.
Image scan_image(kx_context *ctx, Scanner &text)
{
    constexpr int pam_form = 7;
    const std::string_view signature = text.take(2);
    require(ctx, signature.size() == 2, "cannot parse magic number in pnm image");
    const int form = signature[1] - '0';
    require(ctx, signature[0] == 'P' && form >= 1 && form <= pam_form, "expected signature in pnm image");
    text.skip_space();

    Image image = form == pam_form ? read_pam_header(ctx, text) : read_anymap_header(ctx, text, form);
    // Set before skipping, which moves the text on to the next image.
    image.raster = text.rest();
    skip_raster(ctx, text, image);
    return image;
}

void decode_bits(const Image &image, uint8_t *samples)
{
    const size_t count = image.samples_per_row();
    for (int y = 0; y < image.height; ++y) {
        // Rows start at whole bytes: with 10 samples, row 1 starts at byte 2, and the last 6 bits
        // of row 0 are passed over.
        const uint8_t *row = &image.raster[y * image.packed_row_size()];
        for (size_t i = 0; i < count; ++i)
            *samples++ = packed_sample(row, i, 1) ? 0 : 255;
    }
}

void decode_binary(const Image &image, MutableBytes samples)
{
    if (image.maxval == 255)
        return copy_bytes(samples.data(), image.raster.data(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            to_byte(static_cast<int>(packed_sample(image.raster.data(), i, image.sample_depth())), image.maxval);
}

// The cases that are not plain text read without a check on length, so the image must come from
// scan_image(), whose skip_raster() has found the samples complete, and `samples` must be of
// sample_count() bytes. Plain samples are parsed a second time here.
void decode_raster(kx_context *ctx, const Image &image, MutableBytes samples)
{
    Scanner text{ctx, image.raster};
    switch (image.storage) {
    case Storage::digits:
    case Storage::numbers:
        std::ranges::generate(samples, [&] { return read_plain_sample(text, image); });
        break;
    case Storage::flags:
        std::ranges::transform(image.raster.first(samples.size()), samples.begin(),
                               [](uint8_t flag) { return flag ? 255 : 0; });
        break;
    case Storage::bits:
        decode_bits(image, samples.data());
        break;
    case Storage::binary:
        decode_binary(image, samples);
        break;
    }
}

ImageInfo describe(kx_context *ctx, const Image &image)
{
    return {image.width, image.height, print_resolution, share(ctx, device_space_with(ctx, image.colorants))};
}

Ref<kx_pixmap> decode(kx_context *ctx, const Image &image)
{
    auto pix = describe(ctx, image).new_pixmap(ctx, image.alpha);
    decode_raster(ctx, image, {pix->samples, image.sample_count()});
    if (image.alpha)
        kx_premultiply_pixmap(ctx, pix.get());
    return pix;
}

// The scanner comes by value, so the caller's one stays where it is. Empty data counts as 0
// images, and a damaged image throws.
int count_images(kx_context *ctx, Scanner text)
{
    int count = 0;
    for (; !text.at_end(); count = saturating_add(count, 1))
        scan_image(ctx, text);
    return count;
}

} // namespace
} // namespace kx::pnm

// The images have no index, so those before the wanted one are scanned in full, and damage in them
// throws; those after it are not looked at. A negative number, or one past the last image, ends in
// the error: with two images, 2 leaves the loop at the end of the data.
kx_pixmap *kx_load_pnm_subimage(kx_context *ctx, const unsigned char *data, size_t len, int subimage)
{
    kx::pnm::Scanner text{ctx, {data, len}};
    for (; subimage >= 0 && !text.at_end(); --subimage) {
        const kx::pnm::Image image = kx::pnm::scan_image(ctx, text);
        if (subimage == 0)
            return kx::pnm::decode(ctx, image).release();
    }
    kx_throw(ctx, KX_ERROR_GENERIC, "subimage count out of range");
}

kx_pixmap *kx_load_pnm(kx_context *ctx, const unsigned char *data, size_t len)
{
    return kx_load_pnm_subimage(ctx, data, len, 0);
}

int kx_load_pnm_subimage_count(kx_context *ctx, const unsigned char *data, size_t len)
{
    return kx::pnm::count_images(ctx, {ctx, {data, len}});
}

// The results are written last, so they stay as they were if a scan throws. The second scan goes
// on from the end of the first image.
void kx_load_pnm_info(kx_context *ctx, const unsigned char *data, size_t len, int *w, int *h, int *xres, int *yres,
                      kx_colorspace **cs)
{
    kx::pnm::Scanner text{ctx, {data, len}};
    const kx::pnm::Image first = kx::pnm::scan_image(ctx, text);
    kx::pnm::count_images(ctx, text); // Damage further on is reported too.
    kx::pnm::describe(ctx, first).report(w, h, xres, yres, cs);
}
