// The fixture of the document layer's tests: things to draw, and ways to see what a device was given.
#pragma once

#include "document/refs.h"
#include "helpers/fixture.h"

#include <functional>

inline bool operator==(const kx_rect &a, const kx_rect &b)
{
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

inline void PrintTo(const kx_rect &rect, std::ostream *out)
{
    *out << rect.x0 << ' ' << rect.y0 << ' ' << rect.x1 << ' ' << rect.y1;
}

namespace kx::test {

using Scene = std::function<void(kx_device *)>;

class DrawingTest : public ContextTest {
protected:
    static constexpr kx_rect page_box{0, 0, 200, 100};
    static constexpr float black[4]{};

    Ref<kx_path> path_of(kx_rect rect);
    Ref<kx_font> font_named(const char *base14_name, const char *name = nullptr);

    /// Upright in a y-down space, with the baseline starting at (x, y). In Courier each character is 0.6 sizes wide.
    Ref<kx_text> text_at(float x, float y, std::string_view utf8, float size = 10, kx_font *font = nullptr);

    /// The samples are noise, premultiplied if there is alpha.
    Ref<kx_pixmap> noise(kx_colorspace *colorspace, int w, int h, bool alpha = false);
    Ref<kx_image> small_image();

    /// An axial shading without bounds, in one colour.
    Ref<kx_shade> endless_shade();

    void fill(kx_device *dev, kx_rect rect);
    void clip(kx_device *dev, kx_rect rect);
    void show(kx_device *dev, float x, float y, std::string_view utf8, float size = 10, kx_font *font = nullptr);

    /// Draws on a device, and closes and drops it.
    void run(const Scene &scene, kx_device *dev);

    std::string trace_of(const Scene &scene);
    Ref<kx_display_list> record(const Scene &scene);
    Ref<kx_stext_page> extract(const Scene &scene, int flags = 0);

    /// What xmllint has to say against a document.
    static std::string xml_complaints(std::string_view document);

private:
    Ref<kx_font> courier_;
};

} // namespace kx::test
