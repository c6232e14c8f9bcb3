// GIF87a and GIF89a. All frames are drawn onto one canvas.
#include "graphics/pixmap/rows.h"
#include "graphics/readers/reader.h"
#include "runtime/vector.h"
#include "support/cursor.h"

namespace kx {
namespace {

enum class Block : uint8_t { extension = 0x21, image = 0x2C, trailer = 0x3B };
enum class Extension : uint8_t { plain_text = 0x01, graphic_control = 0xF9, comment = 0xFE, application = 0xFF };

// The flags of the screen and of a frame.
constexpr uint8_t flag_color_table = 0x80, flag_interlaced = 0x40, flags_table_size = 0x07;

// Until the trailer, the alpha byte of a canvas pixel says what has become of it.
constexpr uint8_t transparent = 0, background = 1, painted = 255;
// As an offset into a canvas pixel, color_size is also the place of the alpha byte.
constexpr size_t color_size = 3, pixel_size = 4;

/// Black, white, and the grays from 1 on.
constexpr auto default_colors = [] {
    std::array<uint8_t, 256 * color_size> table{};
    // The first entry is left at zero, which is black. The grays end at 254 in entry 255.
    for (size_t i = color_size; i < table.size(); ++i)
        table[i] = static_cast<uint8_t>(i < 2 * color_size ? 255 : i / color_size - 1);
    return table;
}();

// Known names only silence the warning in read_application; their data is skipped like that of the
// others.
constexpr std::string_view known_applications[] = {
    "NETSCAPE2.0", "ANIMEXTS1.0", "ICCRGBG1012", "XMP DataXMP", "ZGATEXTI5",   "ZGATILEI5",
    "ZGANPIMGI5",  "ZGACTRLI5",   "ZGAVECTI5",   "ZGAALPHAI5",  "ZGATITLE4.0", "ZGATEXTI4.0",
};

struct RowPass {
    int start, step;
};

constexpr RowPass sequential_rows[] = {{0, 1}};
// A frame of 10 rows arrives as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
constexpr RowPass interlaced_rows[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};

// `colors` is a view of the file's data or of default_colors and is never empty once
// read_frame_descriptor has filled it in. paint() depends on that.
struct Frame {
    int left, top, width, height;
    std::span<const RowPass> passes;
    Bytes colors;
    std::optional<uint8_t> transparent_index;
};

void paint(uint8_t *pixel, Bytes colors, size_t index, uint8_t state)
{
    // An index past the table takes its last colour: with 4 colours, index 9 would start at byte
    // 27 and is held at byte 9. An empty table would make the subtraction wrap, so callers must
    // not pass one.
    std::memcpy(pixel, &colors[std::min(index * color_size, colors.size() - color_size)], color_size);
    pixel[color_size] = state;
}

void draw_row(const kx_pixmap &canvas, const Frame &frame, int y, Bytes indices)
{
    uint8_t *pixel = pixel_at(canvas, frame.left, frame.top + y);
    // Cuts off what sticks out on the right. read_frame has already made sure that frame.left is
    // inside the canvas, so the count cannot be negative.
    for (const uint8_t index : indices.first(std::min(frame.width, canvas.w - frame.left))) {
        // Without a transparent index the comparison holds for every value, and all pixels are
        // painted. A transparent pixel clears bare background but leaves alone what an earlier
        // frame has painted.
        if (index != frame.transparent_index)
            paint(pixel, frame.colors, index, painted);
        else if (pixel[color_size] == background)
            pixel[color_size] = transparent;
        pixel += pixel_size;
    }
}

void draw_frame(kx_context *ctx, const kx_pixmap &canvas, const Frame &frame, int code_size, Bytes codes)
{
    constexpr int early_change = 0, reverse_bits = 1, old_style = 1;
    const Ref source{ctx, kx_open_memory(ctx, codes.data(), codes.size())};
    // The file gives the size of the data codes; the decoder starts with codes one bit wider.
    const Ref lzw{ctx, kx_open_lzwd(ctx, source.get(), early_change, code_size + 1, reverse_bits, old_style)};
    Vector<uint8_t> indices{ctx, static_cast<size_t>(frame.width)};
    for (const RowPass pass : frame.passes) {
        for (int y = pass.start; y < frame.height; y += pass.step) {
            // Rows below the canvas must be decoded as well, because the data is one stream and a
            // later interlaced pass may return to rows that are visible.
            require(ctx, kx_read(ctx, lzw.get(), indices.data(), indices.size()) == indices.size(),
                    "premature end in compressed table based image data in gif image");
            if (frame.top + y < canvas.h)
                draw_row(canvas, frame, y, indices);
        }
    }
}

// Turns the states into real alpha, so it may run only after the last frame. Background that no
// frame has touched ends up opaque; transparent pixels also lose their colour.
void settle_alpha(const kx_pixmap &canvas)
{
    for_each_pixel(canvas, [](uint8_t *pixel) {
        if (pixel[color_size] == transparent)
            std::fill_n(pixel, color_size, 0);
        else
            pixel[color_size] = painted;
    });
}

// The cursor file_ moves through the blocks in file order and is never set back, so an object
// serves for one call of read_info or read_pixmap.
class GifReader {
public:
    GifReader(kx_context *ctx, Bytes data) : ctx_{ctx}, file_{data} {}

    /// Reads the header and the logical screen descriptor.
    ImageInfo read_info()
    {
        const std::string_view header = as_text(take(6, "header"));
        require(ctx_, header.starts_with("GIF"), "invalid signature in gif image");
        // Remembered because read_extension refuses extensions in an 87a file.
        has_extensions_ = header.ends_with("89a");
        require(ctx_, has_extensions_ || header.ends_with("87a"), "unsupported version in gif image");

        ByteCursor screen{take(7, "logical screen descriptor")};
        const auto width = screen.le<uint16_t>();
        const auto height = screen.le<uint16_t>();
        require_width(ctx_, width);
        require_height(ctx_, height);
        require(ctx_, has_moderate_size(width, height, color_size, 1), "image dimensions might overflow");
        screen_flags_ = screen.byte();
        background_index_ = screen.byte();

        Resolution resolution = screen_resolution;
        // A value of 0 gives no aspect ratio and leaves the resolution alone. With 49 the factor
        // is 64 / 64, so both directions are equal.
        if (const int aspect = screen.byte())
            resolution.y = (aspect + 15) * resolution.x / 64;
        return {width, height, resolution, share(ctx_, kx_device_rgb(ctx_))};
    }

    Ref<kx_pixmap> read_pixmap()
    {
        const ImageInfo info = read_info();
        // The table follows directly on the screen descriptor, so it has to be taken before any
        // block. read_info stops short of it.
        global_colors_ = take_color_table(screen_flags_, "global color table");
        auto canvas = info.new_pixmap(ctx_, true);
        if (global_colors_.empty())
            kx_clear_pixmap(ctx_, canvas.get());
        else
            for_each_pixel(*canvas,
                           [&](uint8_t *pixel) { paint(pixel, global_colors_, background_index_, background); });

        // read_block does all the work. The loop ends at the trailer, and a file that stops
        // without one makes it throw.
        while (read_block(*canvas)) {
        }
        settle_alpha(*canvas);
        return canvas;
    }

private:
    Bytes take(size_t count, const char *part)
    {
        // Checked before taking, so that the error can name the part that is cut short.
        if (count > file_.remaining())
            kx_throw(ctx_, KX_ERROR_GENERIC, "premature end in %s in gif image", part);
        return file_.take(count);
    }

    /// Empty when the flags say that there is none.
    Bytes take_color_table(uint8_t flags, const char *part)
    {
        // The low three bits give the number of colours as a power of two: 0 means 2 colours in 6
        // bytes, 7 means 256 in 768.
        return flags & flag_color_table ? take(color_size << ((flags & flags_table_size) + 1), part) : Bytes{};
    }

    /// Empty at the terminator.
    Bytes take_subblock() { return take(take(1, "data subblocks")[0], "data subblock"); }

    void skip_subblocks()
    {
        // The empty sub-block is consumed too, which leaves the cursor at the next block.
        while (!take_subblock().empty()) {
        }
    }

    /// The block of fixed size with which an extension starts; `following` more bytes are passed over.
    Bytes take_extension_block(size_t size, const char *part, size_t following = 0)
    {
        // The extra byte is the one that states the block's size. For a graphic control extension
        // this takes 1 + 4 + 1 = 6 bytes.
        const Bytes block = take(1 + size + following, part);
        if (block[0] != size)
            kx_throw(ctx_, KX_ERROR_GENERIC, "out of range %s block size in gif image", part);
        return block.subspan(1, size);
    }

    /// Answers false at the trailer.
    bool read_block(const kx_pixmap &canvas)
    {
        require(ctx_, !file_.at_end(), "premature end of block indicator in gif image");
        const uint8_t indicator = file_.byte();
        // The enumeration has a fixed underlying type, so any byte may be converted; one that
        // matches no case goes on to the throw below.
        switch (Block{indicator}) {
        case Block::image:
            read_frame(canvas);
            return true;
        case Block::extension:
            read_extension();
            return true;
        case Block::trailer:
            return false;
        }
        kx_throw(ctx_, KX_ERROR_GENERIC, "unsupported block indicator %02x in gif image", indicator);
    }

    Frame read_frame_descriptor()
    {
        ByteCursor fields{take(9, "image descriptor")};
        Frame frame{};
        // The order of the pointers is the order of the fields in the file.
        for (int *field : {&frame.left, &frame.top, &frame.width, &frame.height})
            *field = fields.le<uint16_t>();
        const uint8_t flags = fields.byte();
        frame.passes = sequential_rows;
        if (flags & flag_interlaced)
            frame.passes = interlaced_rows;
        // Has to be taken here, as a local table stands between the descriptor and the image data.
        frame.colors = take_color_table(flags, "local color table");
        if (frame.colors.empty())
            frame.colors = global_colors_.empty() ? default_colors : global_colors_;
        // Emptied in the same step, so that a graphic control extension applies to one frame only.
        frame.transparent_index = std::exchange(transparent_index_, std::nullopt);
        return frame;
    }

    void read_frame(const kx_pixmap &canvas)
    {
        const Frame frame = read_frame_descriptor();
        const uint8_t code_size = take(1, "table based image data")[0];
        // A frame that cannot be seen still has data to pass over. The descriptor was read before
        // this test, so such a frame uses up the transparent index as well.
        if (frame.left >= canvas.w || frame.top >= canvas.h || frame.width == 0)
            return skip_subblocks();

        Vector<uint8_t> codes{ctx_};
        // Joined first, because a code may begin in one sub-block and end in the next.
        for (Bytes block = take_subblock(); !block.empty(); block = take_subblock())
            codes.append(block);
        draw_frame(ctx_, canvas, frame, code_size, codes);
    }

    void read_extension()
    {
        const uint8_t label = take(1, "extension label")[0];
        if (has_extensions_) {
            switch (Extension{label}) {
            case Extension::plain_text:
                return read_plain_text();
            case Extension::graphic_control:
                return read_graphic_control();
            case Extension::comment:
                return skip_subblocks();
            case Extension::application:
                return read_application();
            }
        }
        kx_throw(ctx_, KX_ERROR_GENERIC, "unsupported extension label %02x in gif image", label);
    }

    /// The text is not drawn, but it uses up the graphic control extension before it.
    void read_plain_text()
    {
        take_extension_block(12, "plain text extension");
        skip_subblocks();
        transparent_index_.reset();
    }

    void read_graphic_control()
    {
        constexpr uint8_t flag_transparent = 0x01;
        constexpr size_t terminator_size = 1;
        const Bytes block = take_extension_block(4, "graphic control extension", terminator_size);
        // An extension without the flag also cancels the index of one before it.
        transparent_index_.reset();
        // The flags are the first of the four bytes and the transparent index is the last.
        if (block.front() & flag_transparent)
            transparent_index_ = block.back();
    }

    void read_application()
    {
        constexpr size_t name_size = 8;
        const std::string_view padded = as_text(take_extension_block(11, "application extension"));
        // Some known names are shorter than the 11 bytes and filled up with zeros. If all bytes
        // are zero, npos + 1 wraps to 0 and the name is empty.
        const std::string_view identifier = padded.substr(0, padded.find_last_not_of('\0') + 1);
        if (std::ranges::count(known_applications, identifier) == 0) {
            // One longer than the name and zeroed, so the text that is copied in stays terminated.
            char name[name_size + 1] = {};
            padded.copy(name, name_size);
            kx_warn(ctx_, "ignoring unsupported application extension '%s' in gif image", name);
        }
        skip_subblocks();
    }

    kx_context *ctx_;
    ByteCursor file_;
    bool has_extensions_ = false;
    uint8_t screen_flags_ = 0, background_index_ = 0;
    // A view of the file's data, kept for the frames that have no table of their own.
    Bytes global_colors_;
    std::optional<uint8_t> transparent_index_; // For the next frame.
};

} // namespace
} // namespace kx

kx_pixmap *kx_load_gif(kx_context *ctx, const unsigned char *data, size_t len)
{
    // The reader goes away here, but the pixmap stays with the caller through release().
    return kx::GifReader{ctx, {data, len}}.read_pixmap().release();
}

void kx_load_gif_info(kx_context *ctx, const unsigned char *data, size_t len, int *w, int *h, int *xres, int *yres,
                      kx_colorspace **cs)
{
    // Needs only the first 13 bytes of the file; no colour table or block is looked at.
    kx::GifReader{ctx, {data, len}}.read_info().report(w, h, xres, yres, cs);
}
