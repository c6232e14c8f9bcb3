#include "script/builtins/calendar.h"

#include "script/text/number_text.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace {

constexpr double ms_per_second = 1000;
constexpr double ms_per_hour = 60 * SCR_MS_PER_MINUTE;
constexpr double ms_per_day = 24 * ms_per_hour;
constexpr double ms_per_mean_year = 365.2425 * ms_per_day;
constexpr double max_time = 8.64e15;
constexpr int max_year = 400'000;
constexpr int epoch_year = 1970;
constexpr int epoch_week_day = 4;

double modulo(double value, double divisor)
{
    const double remainder = std::fmod(value, divisor);
    return remainder < 0 ? remainder + divisor : remainder + 0.0; // never -0
}

double scr_day_from_year(int year)
{
    return 365.0 * (year - epoch_year) + std::floor((year - 1969) / 4.0) - std::floor((year - 1901) / 100.0) +
           std::floor((year - 1601) / 400.0);
}

int scr_days_in_year(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0) ? 366 : 365;
}

double day_from_month(int year, int month)
{
    constexpr int days_before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool after_leap_day = month > 1 && scr_days_in_year(year) == 366;
    return scr_day_from_year(year) + days_before[month] + after_leap_day;
}

int scr_year_from_time(double time)
{
    const int estimate = static_cast<int>(std::floor(time / ms_per_mean_year)) + epoch_year;
    if (time < scr_day_from_year(estimate) * ms_per_day)
        return estimate - 1;
    return time >= scr_day_from_year(estimate + 1) * ms_per_day ? estimate + 1 : estimate;
}

double scr_make_day(double year, double month, double date)
{
    month = std::trunc(month);
    year = std::trunc(year + std::floor(month / 12));
    if (!(std::abs(year) <= max_year) || !std::isfinite(date))
        return scr_nan;
    return day_from_month(static_cast<int>(year), static_cast<int>(modulo(month, 12))) + date - 1;
}

double scr_make_time(double hours, double minutes, double seconds, double milliseconds)
{
    return ((hours * 60 + minutes) * 60 + seconds) * ms_per_second + milliseconds;
}

// Reads the fields of UTC as if they were local standard time; the error is the offset.
double measure_local_tza()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    const std::time_t misread = std::mktime(&utc);
    return misread == -1 ? 0 : std::difftime(now, misread) * ms_per_second;
}

// Reads the fields of a date text. After the first fault all that counts is that it is not valid.
class DateReader {
public:
    explicit DateReader(const char *text) : next_(text) {}

    double read()
    {
        scr_date_fields fields{number(4, 0, 9999), 0, 1};
        if (accept('-')) {
            fields[SCR_MONTH] = number(2, 1, 12) - 1;
            if (accept('-'))
                fields[SCR_DATE] = number(2, 1, 31);
        }
        double offset = 0;
        if (accept('T')) {
            read_time(fields);
            offset = read_zone_offset();
        }
        return valid_ && !*next_ ? scr_join_time(fields) - offset : scr_nan;
    }

private:
    bool accept(char c)
    {
        const bool found = *next_ == c;
        next_ += found;
        return found;
    }

    double number(int digit_count, int least, int most)
    {
        const auto [value, end] = scr_parse_digits(next_, 10);
        valid_ &= end - next_ == digit_count && value >= least && value <= most;
        next_ = end;
        return value;
    }

    void read_time(scr_date_fields &fields)
    {
        fields[SCR_HOURS] = number(2, 0, 24);
        const bool end_of_day = fields[SCR_HOURS] == 24;
        valid_ &= accept(':');
        fields[SCR_MINUTES] = number(2, 0, end_of_day ? 0 : 59);
        if (!accept(':'))
            return;
        fields[SCR_SECONDS] = number(2, 0, end_of_day ? 0 : 59);
        if (accept('.'))
            fields[SCR_MILLISECONDS] = number(3, 0, end_of_day ? 0 : 999);
    }

    double read_zone_offset()
    {
        if (accept('Z'))
            return 0;
        const bool behind = accept('-');
        if (!behind && !accept('+'))
            return scr_local_tza();
        const double hours = number(2, 0, 23);
        const double offset = scr_make_time(hours, accept(':') ? number(2, 0, 59) : 0, 0, 0);
        return behind ? -offset : offset;
    }

    const char *next_;
    bool valid_ = true;
};

std::array<int, SCR_DATE_FIELD_COUNT> whole_fields(double time)
{
    std::array<int, SCR_DATE_FIELD_COUNT> whole;
    std::ranges::transform(scr_split_time(time), whole.begin(), scr_double_to_int);
    return whole;
}

scr_message format_zone(double offset)
{
    if (offset == 0)
        return scr_format("Z");
    const auto fields = whole_fields(std::abs(offset));
    return scr_format("%c%02d:%02d", offset < 0 ? '-' : '+', fields[SCR_HOURS], fields[SCR_MINUTES]);
}

} // namespace

scr_date_fields scr_split_time(double time)
{
    scr_date_fields fields;
    if (std::isnan(time)) {
        fields.fill(scr_nan);
        return fields;
    }

    const double within_day = modulo(time, ms_per_day);
    const double day = (time - within_day) / ms_per_day;
    const int year = scr_year_from_time(time);
    int month = 11;
    while (month > 0 && day < day_from_month(year, month))
        --month;

    fields[SCR_YEAR] = year;
    fields[SCR_MONTH] = month;
    fields[SCR_DATE] = day - day_from_month(year, month) + 1;
    fields[SCR_HOURS] = std::floor(within_day / ms_per_hour);
    fields[SCR_MINUTES] = modulo(std::floor(within_day / SCR_MS_PER_MINUTE), 60);
    fields[SCR_SECONDS] = modulo(std::floor(within_day / ms_per_second), 60);
    fields[SCR_MILLISECONDS] = modulo(within_day, ms_per_second);
    fields[SCR_WEEK_DAY] = modulo(day + epoch_week_day, 7);
    return fields;
}

double scr_join_time(const scr_date_fields &fields)
{
    return scr_make_day(fields[SCR_YEAR], fields[SCR_MONTH], fields[SCR_DATE]) * ms_per_day +
           scr_make_time(fields[SCR_HOURS], fields[SCR_MINUTES], fields[SCR_SECONDS], fields[SCR_MILLISECONDS]);
}

double scr_time_clip(double time)
{
    return std::abs(time) <= max_time ? std::trunc(time) + 0.0 : scr_nan;
}

double scr_current_time()
{
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::floor<std::chrono::milliseconds>(since_epoch).count());
}

double scr_local_tza()
{
    static const double offset = measure_local_tza();
    return offset;
}

double scr_parse_date(const char *text)
{
    return DateReader{text}.read();
}

scr_message scr_format_date_part(double time, double zone_offset)
{
    const auto fields = whole_fields(time + zone_offset);
    return scr_format("%04d-%02d-%02d", fields[SCR_YEAR], fields[SCR_MONTH] + 1, fields[SCR_DATE]);
}

scr_message scr_format_time_part(double time, double zone_offset)
{
    const auto fields = whole_fields(time + zone_offset);
    return scr_format("%02d:%02d:%02d.%03d%s", fields[SCR_HOURS], fields[SCR_MINUTES], fields[SCR_SECONDS],
                      fields[SCR_MILLISECONDS], format_zone(zone_offset).data());
}

scr_message scr_format_date_time(double time, double zone_offset)
{
    return scr_format("%sT%s", scr_format_date_part(time, zone_offset).data(),
                      scr_format_time_part(time, zone_offset).data());
}
