// The modification date of annotations, in the form D:YYYYMMDDHHmmSSOHH'mm' (ISO 32000-1, 7.9.4).
#include "kelvo/format.h"
#include "pdf/edit/annot/kinds.h"
#include "pdf/edit/annot/properties.h"
#include "support/ascii.h"

#include <chrono>
#include <optional>

namespace {

using namespace std::chrono;

/// Whether a time falls in a year of four digits.
bool is_writable(sys_seconds time)
{
    // The bounds are years 0 to 9999, which keeps the %04d of new_date at four digits and its text
    // within the buffer.
    return time >= sys_days{year{0} / January / 1} && time < sys_days{year{10000} / January / 1};
}

bool skip(std::string_view &text, std::string_view prefix)
{
    if (!text.starts_with(prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

/// Takes `prefix` and exactly that many digits off the text, or else nothing at all.
std::optional<int> take_number(std::string_view &text, size_t digits, std::string_view prefix = "")
{
    // Work on a copy, so that a bad digit after a good prefix leaves the caller's text where it
    // was.
    std::string_view rest = text;
    if (!skip(rest, prefix) || rest.size() < digits)
        return std::nullopt;

    int number = 0;
    for (const char digit : rest.substr(0, digits)) {
        if (!kx::is_digit(digit))
            return std::nullopt;
        number = number * 10 + (digit - '0');
    }
    text = rest.substr(digits);
    return number;
}

/// The fields that may follow the year. Those that are too large carry over into the next.
sys_seconds take_time_in(year in_year, std::string_view &text)
{
    // Each field is taken in a statement of its own, which fixes the order of reading. Month 13
    // adds twelve months to January and so gives January of the next year.
    const year_month in_month = in_year / January + months{take_number(text, 2).value_or(1) - 1};
    // Days are added to the first of the month, which exists in every month: 20230231 is February
    // 1 plus 30 days, March 3.
    sys_seconds time = sys_days{in_month / 1} + days{take_number(text, 2).value_or(1) - 1};
    time += hours{take_number(text, 2).value_or(0)};
    time += minutes{take_number(text, 2).value_or(0)};
    return time + seconds{take_number(text, 2).value_or(0)};
}

/// How far the local time is ahead of UTC.
minutes take_zone(std::string_view &text)
{
    if (skip(text, "Z"))
        return 0min;

    const bool is_behind = text.starts_with('-');
    // Without a sign nothing is taken, and parse_date reports what is left.
    const auto zone_hours = take_number(text, 2, is_behind ? "-" : "+");
    if (!zone_hours)
        return 0min;

    const auto zone_minutes = take_number(text, 2, "'");
    if (zone_minutes)
        skip(text, "'");
    // For -05'30' this is 330 minutes, returned as -330.
    const minutes offset = hours{*zone_hours} + minutes{zone_minutes.value_or(0)};
    return is_behind ? -offset : offset;
}

int64_t parse_date(kx_context *ctx, std::string_view text)
{
    skip(text, "D:");
    const auto year_number = take_number(text, 4);
    if (!year_number) {
        kx_warn(ctx, "invalid date format (missing year)");
        return 0;
    }

    const sys_seconds local = take_time_in(year{*year_number}, text);
    const minutes zone = take_zone(text);
    if (!text.empty())
        kx_warn(ctx, "invalid date format (garbage at end)");
    // Carrying can leave the range of years: 99991301 becomes January of the year 10000.
    if (!is_writable(local)) {
        kx_warn(ctx, "date overflow error");
        return 0;
    }
    // Local time is UTC plus the offset, so 12:00 at +02'00' gives 10:00 UTC.
    return (local - zone).time_since_epoch().count();
}

pdf::Obj new_date(kx_context *ctx, sys_seconds time)
{
    // A time that four digits cannot hold is written as the epoch.
    if (!is_writable(time))
        time = {};
    // floor rounds towards the past, also before 1970: -1 second is 23:59:59 on 1969-12-31, not a
    // negative clock time.
    const year_month_day date{floor<days>(time)};
    const hh_mm_ss clock{time - floor<days>(time)};

    char text[sizeof "D:19700101000000Z"];
    kx_snprintf(text, sizeof text, "D:%04d%02u%02u%02d%02d%02dZ", int{date.year()}, unsigned{date.month()},
                unsigned{date.day()}, static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
    return pdf::new_string(ctx, text);
}

} // namespace

int64_t pdf_annot_modification_date(kx_context *ctx, pdf_annot *annot)
{
    pdf_obj *date = pdf_dict_get(ctx, annot->obj, PDF_NAME(M));
    // A missing date gives 0, as does an unreadable one.
    return date ? parse_date(ctx, pdf_to_str_buf(ctx, date)) : 0;
}

void pdf_set_annot_modification_date(kx_context *ctx, pdf_annot *annot, int64_t time)
{
    // Throws for kinds without this entry, before any string is made.
    pdf_obj *key = pdf::property::modification_date.checked_key(ctx, annot);
    pdf::set_annot_entry(ctx, annot, key, new_date(ctx, sys_seconds{seconds{time}}));
}
