#include "render/image/sampler.h"

#include "render/paint/layout.h"

#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kx {
namespace {

using Source = ImageSampler::Source;

constexpr int64_t one = ImagePoint::one;

constexpr int whole_part(int64_t fixed)
{
    return static_cast<int>(fixed >> ImagePoint::fraction_bits);
}

/// Addresses an image whose pixels have a constant size and are read whole, or with a Size of 0 any image.
template <int Size>
struct Pixels : Source {
    int count() const { return Size ? Size : components; }
    const uint8_t *row(int y) const { return samples + y * stride; }
    ptrdiff_t column(int x) const { return static_cast<ptrdiff_t>(x) * (Size ? Size : pixel_size); }
};

/// A level line stays in one row of the image.
template <int Size, bool Level>
void sample_nearest(Source source, ImagePoint position, ImagePoint step, int count, uint8_t *__restrict out)
{
    const Pixels<Size> image{source};
    for (; count > 0; --count, out += image.count()) {
        const uint8_t *pixel = image.row(whole_part(position.v)) + image.column(whole_part(position.u));
        for (int i = 0; i < image.count(); ++i)
            out[i] = pixel[i];
        position = position.after(1, {step.u, Level ? 0 : step.v});
    }
}

/// The two pixels, along one axis, whose centres a position lies between.
struct Neighbours {
    Neighbours(int64_t position, int size)
        : first{std::max(whole_part(position - one / 2), 0)}, second{std::min(whole_part(position + one / 2),
                                                                              size - 1)},
          fraction{static_cast<int>((position - one / 2) & (one - 1))}
    {
    }

    int mix(int at_first, int at_second) const { return at_first + whole_part((at_second - at_first) * fraction); }

    int first, second;
    int fraction;
};

/// A level line is interpolated only across, in the row of its position.
template <int Size, bool Level>
void sample_bilinear(Source source, ImagePoint position, ImagePoint step, int count, uint8_t *__restrict out)
{
    const Pixels<Size> image{source};
    for (; count > 0; --count, out += image.count()) {
        const Neighbours x{position.u, image.width}, y{position.v, image.height};
        const ptrdiff_t left = image.column(x.first), right = image.column(x.second);
        for (int i = 0; i < image.count(); ++i) {
            const auto in_row = [&](int row) { return x.mix(image.row(row)[left + i], image.row(row)[right + i]); };
            out[i] =
                static_cast<uint8_t>(Level ? in_row(whole_part(position.v)) : y.mix(in_row(y.first), in_row(y.second)));
        }
        position = position.after(1, {step.u, Level ? 0 : step.v});
    }
}

/// One position of sample_bilinear along a level line.
template <int Size>
void mix_column(const Pixels<Size> &image, const uint8_t *samples, ImageSampler::Column column, uint8_t *out)
{
    for (int i = 0; i < image.count(); ++i) {
        const int first = samples[column.first + i];
        out[i] = static_cast<uint8_t>(first + whole_part((samples[column.second + i] - first) * column.fraction));
    }
}

#if defined(__SSE2__)
/// The same for pixels of three or four bytes, a pixel in the lanes of a vector. The difference times the fraction
/// is a whole number of 32 bits, and `whole_part` of it is its upper half, which the signed high product gives once
/// the fraction's top bit, read as a sign, is made up for by adding the difference. Four bytes are read and written
/// whatever the pixel's size, so a position too near the end of the row, and the last one, take the plain loop.
template <int Size>
void mix_columns_by_vectors(const Pixels<Size> &image, const uint8_t *samples, const ImageSampler::Column *columns,
                            int count, uint8_t *__restrict out)
{
    const __m128i zero = _mm_setzero_si128();
    const ptrdiff_t limit = static_cast<ptrdiff_t>(image.width) * image.pixel_size - 4;
    const auto load = [&](int32_t at) {
        int32_t bytes;
        std::memcpy(&bytes, samples + at, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero);
    };
    for (; count > 1; --count, ++columns, out += Size) {
        const ImageSampler::Column column = *columns;
        if (column.second > limit || column.first > limit) {
            mix_column(image, samples, column, out);
            continue;
        }
        const __m128i first = load(column.first);
        const __m128i difference = _mm_sub_epi16(load(column.second), first);
        const __m128i fraction = _mm_set1_epi16(static_cast<int16_t>(column.fraction));
        const __m128i high = _mm_add_epi16(_mm_mulhi_epi16(difference, fraction),
                                           _mm_and_si128(_mm_srai_epi16(fraction, 15), difference));
        const int32_t mixed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_add_epi16(first, high), zero));
        std::memcpy(out, &mixed, 4);
    }
    if (count == 1)
        mix_column(image, samples, *columns, out);
}
#endif

/// sample_bilinear along a level line, at columns found beforehand.
template <int Size>
void mix_columns(Source source, int row, const ImageSampler::Column *columns, int count, uint8_t *__restrict out)
{
    const Pixels<Size> image{source};
    const uint8_t *samples = image.row(row);
#if defined(__SSE2__)
    if constexpr (Size == 3 || Size == 4)
        return mix_columns_by_vectors(image, samples, columns, count, out);
#endif
    for (; count > 0; --count, ++columns, out += image.count())
        mix_column(image, samples, *columns, out);
}

/// Neighbours::mix over two rows. Measured from the nearer row, the fraction fits in the 16 bits of a vector lane.
void mix_rows(uint8_t *__restrict out, const uint8_t *first, const uint8_t *second, int size, int fraction)
{
    const uint8_t *nearer = fraction < one / 2 ? first : second;
    const auto from_nearer = static_cast<int16_t>(fraction);
    for (int i = 0; i < size; ++i) {
        const auto difference = static_cast<int16_t>(second[i] - first[i]);
        out[i] = static_cast<uint8_t>(nearer[i] + (difference * from_nearer >> ImagePoint::fraction_bits));
    }
}

/// Narrows a range of steps to those for which start + i * step lies in [0, limit).
void keep_inside(ImageSampler::Range &range, int64_t start, int64_t step, int64_t limit)
{
    if (step < 0) {
        start = limit - 1 - start;
        step = -step;
    }

    const auto first_reaching = [&](int64_t position) {
        if (start + range.begin * step >= position)
            return range.begin;
        if (start + (range.end - 1) * step < position)
            return range.end;
        return static_cast<int>((position - start + step - 1) / step);
    };
    range = {first_reaching(0), first_reaching(limit)};
}

} // namespace

ImageSampler::ImageSampler(const kx_pixmap &image, int components, ImagePoint step, bool bilinear)
    : source_{image.samples + (image.n - components), image.stride, image.w, image.h, image.n, components}, step_{step},
      bilinear_{bilinear}
{
    sample_ = with_pixel_size(components == image.n ? components : 0, [&]<int Size>(std::integral_constant<int, Size>) {
        if (step.v == 0)
            return bilinear ? &sample_bilinear<Size, true> : &sample_nearest<Size, true>;
        return bilinear ? &sample_bilinear<Size, false> : &sample_nearest<Size, false>;
    });
    const bool fits_columns = static_cast<int64_t>(image.w) * image.n < INT32_MAX;
    if (step.v == 0 && bilinear && fits_columns)
        mix_columns_ = with_pixel_size(components == image.n ? components : 0,
                                       [&]<int Size>(std::integral_constant<int, Size>) { return &mix_columns<Size>; });
}

const ImageSampler::Column *ImageSampler::columns_from(int64_t u, int count)
{
    if (columns_count_ == count && columns_u_ == u)
        return columns_.data();
    const Pixels<0> image{source_};
    for (int i = 0; i < count; ++i) {
        const Neighbours x{u + i * step_.u, image.width};
        columns_[i] = {static_cast<int32_t>(image.column(x.first)), static_cast<int32_t>(image.column(x.second)),
                       x.fraction};
    }
    columns_u_ = u;
    columns_count_ = count;
    return columns_.data();
}

ImageSampler::Range ImageSampler::inside(ImagePoint start, int count) const
{
    Range range{0, count};
    keep_inside(range, start.u, step_.u, source_.width * one);
    if (range.begin < range.end)
        keep_inside(range, start.v, step_.v, source_.height * one);
    return range;
}

const uint8_t *ImageSampler::read(ImagePoint start, int count)
{
    if (step_.v != 0) {
        sample_(source_, start, step_, count, buffer_.data());
        return buffer_.data();
    }
    if (!bilinear_)
        return read_along_row(whole_part(start.v), start.u, count);

    const Neighbours y{start.v, source_.height};
    const uint8_t *first = read_along_row(y.first, start.u, count);
    const uint8_t *second = read_along_row(y.second, start.u, count);
    mix_rows(buffer_.data(), first, second, count * source_.components, y.fraction);
    return buffer_.data();
}

const uint8_t *ImageSampler::read_along_row(int row, int64_t u, int count)
{
    const Pixels<0> image{source_};
    if (!bilinear_ && step_.u == one && image.components == image.pixel_size)
        return image.row(row) + image.column(whole_part(u));

    Line &line = lines_[row % 2];
    if (line.row != row || line.u != u || line.count != count) {
        if (mix_columns_ && count <= max_columns)
            mix_columns_(source_, row, columns_from(u, count), count, line.samples.data());
        else
            sample_(source_, {u, row * one}, step_, count, line.samples.data());
        line.row = row;
        line.u = u;
        line.count = count;
    }
    return line.samples.data();
}

} // namespace kx
