// Time values, in milliseconds since 1970 in UTC: their arithmetic (ECMA-262 5.1, 15.9.1) and their ISO 8601 texts.
#pragma once

#include "script/core/errors.h"

enum scr_date_field {
    SCR_YEAR,
    SCR_MONTH, // from 0
    SCR_DATE,
    SCR_HOURS,
    SCR_MINUTES,
    SCR_SECONDS,
    SCR_MILLISECONDS,
    SCR_WEEK_DAY, // only read
    SCR_DATE_FIELD_COUNT,
};

using scr_date_fields = std::array<double, SCR_DATE_FIELD_COUNT>;

constexpr double SCR_MS_PER_MINUTE = 60'000;

// All NaN for an invalid time.
scr_date_fields scr_split_time(double time);

// Fields out of their range carry over, as do fractions of the date and of the time of day.
double scr_join_time(const scr_date_fields &fields);

double scr_time_clip(double time);

double scr_current_time();

// What local standard time is ahead of UTC. It is measured once in the life of the process.
double scr_local_tza();

// NaN for anything but YYYY[-MM[-DD]][THH:mm[:ss[.sss]][Z|+HH[:mm]|-HH[:mm]]].
double scr_parse_date(const char *text);

// The texts of a valid time value, as seen in a zone that is `zone_offset` ahead of UTC.
scr_message scr_format_date_part(double time, double zone_offset);
scr_message scr_format_time_part(double time, double zone_offset);
scr_message scr_format_date_time(double time, double zone_offset);
