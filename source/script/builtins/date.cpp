// Date: ECMA-262 5.1, 15.9.
#include "script/builtins/calendar.h"
#include "script/builtins/library.h"

#include <cmath>

namespace {

enum Zone { local, utc };

double offset_of(Zone zone)
{
    return zone == local ? scr_local_tza() : 0;
}

double this_time(scr_state *state)
{
    return scr_this_primitive(state, SCR_CLASS_DATE, "date").as_number();
}

// `this` is known to be a Date.
void scr_date_set_time_value(scr_state *state, double time)
{
    scr_push_number(state, scr_time_clip(time));
    state->value_at(0).as_object()->primitive = state->peek();
}

// Converts the arguments into the fields from `first` to `last`. Those after the required ones may be undefined.
void read_fields(scr_state *state, scr_date_fields &fields, int first, int last, int required)
{
    for (int index = 1; first + index - 1 <= last; ++index)
        if (index <= required || scr_is_defined(state, index))
            fields[first + index - 1] = scr_to_number(state, index);
}

double time_from_arguments(scr_state *state, Zone zone)
{
    scr_date_fields fields{0, 0, 1};
    read_fields(state, fields, SCR_YEAR, SCR_MILLISECONDS, 2);
    if (const double year = std::trunc(fields[SCR_YEAR]); year >= 0 && year <= 99)
        fields[SCR_YEAR] = 1900 + year;
    return scr_time_clip(scr_join_time(fields) - offset_of(zone));
}

double time_from_value(scr_state *state, scr_value &slot)
{
    scr_to_primitive(state, slot, scr_hint::none);
    return slot.is_text() ? scr_parse_date(slot.as_text().data()) : scr_time_clip(scr_value_to_number(state, slot));
}

void scr_date_call(scr_state *state)
{
    scr_push_text(state, scr_format_date_time(scr_current_time(), scr_local_tza()).data());
}

void scr_date_construct(scr_state *state)
{
    const int count = scr_argument_count(state);
    const double time = count == 0   ? scr_current_time()
                        : count == 1 ? time_from_value(state, state->value_at(1))
                                     : time_from_arguments(state, local);
    scr_push_instance(state, SCR_CLASS_DATE, state->prototypes.date)->primitive = scr_value::number(time);
}

void scr_date_parse(scr_state *state)
{
    scr_push_number(state, scr_parse_date(scr_to_text(state, 1)));
}

void scr_date_utc(scr_state *state)
{
    scr_push_number(state, time_from_arguments(state, utc));
}

void scr_date_now(scr_state *state)
{
    scr_push_number(state, scr_current_time());
}

void scr_date_value_of(scr_state *state)
{
    scr_push_number(state, this_time(state));
}

template <scr_message (*format)(double, double), Zone zone>
void to_text(scr_state *state)
{
    const double time = this_time(state);
    scr_push_text(state, std::isnan(time) ? "Invalid Date" : format(time, offset_of(zone)).data());
}

constexpr scr_native_fn scr_date_to_string = to_text<scr_format_date_time, local>;
constexpr scr_native_fn scr_date_to_date_string = to_text<scr_format_date_part, local>;
constexpr scr_native_fn scr_date_to_time_string = to_text<scr_format_time_part, local>;
constexpr scr_native_fn scr_date_to_utc_string = to_text<scr_format_date_time, utc>;

void scr_date_to_iso_string(scr_state *state)
{
    if (std::isnan(this_time(state)))
        scr_raise_range_error(state, "invalid date");
    scr_date_to_utc_string(state);
}

void scr_date_to_json(scr_state *state)
{
    scr_push_copy(state, 0);
    scr_to_primitive(state, state->peek(), scr_hint::number);
    if (state->peek().is_number() && !std::isfinite(state->peek().as_number()))
        return scr_push_null(state);

    scr_get_property(state, 0, "toISOString");
    if (!scr_is_callable(state, -1))
        scr_raise_type_error(state, "Date.prototype.toJSON: this.toISOString not a function");
    scr_push_copy(state, 0);
    scr_call(state, 0);
}

template <scr_date_field field, Zone zone>
void get(scr_state *state)
{
    scr_push_number(state, scr_split_time(this_time(state) + offset_of(zone))[field]);
}

void get_timezone_offset(scr_state *state)
{
    const double time = this_time(state);
    scr_push_number(state, (time - (time + scr_local_tza())) / SCR_MS_PER_MINUTE);
}

void scr_date_set_time(scr_state *state)
{
    this_time(state);
    scr_date_set_time_value(state, scr_to_number(state, 1));
}

// A setter also takes the smaller fields of the date, or of the time of day.
template <scr_date_field field, Zone zone>
void set(scr_state *state)
{
    scr_date_fields fields = scr_split_time(this_time(state) + offset_of(zone));
    read_fields(state, fields, field, field <= SCR_DATE ? SCR_DATE : SCR_MILLISECONDS, 1);
    scr_date_set_time_value(state, scr_join_time(fields) - offset_of(zone));
}

constexpr scr_method methods[] = {
    {"Date.prototype.valueOf", scr_date_value_of, 0},
    {"Date.prototype.getTime", scr_date_value_of, 0},
    {"Date.prototype.toString", scr_date_to_string, 0},
    {"Date.prototype.toLocaleString", scr_date_to_string, 0},
    {"Date.prototype.toDateString", scr_date_to_date_string, 0},
    {"Date.prototype.toLocaleDateString", scr_date_to_date_string, 0},
    {"Date.prototype.toTimeString", scr_date_to_time_string, 0},
    {"Date.prototype.toLocaleTimeString", scr_date_to_time_string, 0},
    {"Date.prototype.toUTCString", scr_date_to_utc_string, 0},
    {"Date.prototype.toISOString", scr_date_to_iso_string, 0},
    {"Date.prototype.toJSON", scr_date_to_json, 1},
    {"Date.prototype.getTimezoneOffset", get_timezone_offset, 0},
    {"Date.prototype.setTime", scr_date_set_time, 1},

    {"Date.prototype.getFullYear", get<SCR_YEAR, local>, 0},
    {"Date.prototype.getMonth", get<SCR_MONTH, local>, 0},
    {"Date.prototype.getDate", get<SCR_DATE, local>, 0},
    {"Date.prototype.getDay", get<SCR_WEEK_DAY, local>, 0},
    {"Date.prototype.getHours", get<SCR_HOURS, local>, 0},
    {"Date.prototype.getMinutes", get<SCR_MINUTES, local>, 0},
    {"Date.prototype.getSeconds", get<SCR_SECONDS, local>, 0},
    {"Date.prototype.getMilliseconds", get<SCR_MILLISECONDS, local>, 0},

    {"Date.prototype.getUTCFullYear", get<SCR_YEAR, utc>, 0},
    {"Date.prototype.getUTCMonth", get<SCR_MONTH, utc>, 0},
    {"Date.prototype.getUTCDate", get<SCR_DATE, utc>, 0},
    {"Date.prototype.getUTCDay", get<SCR_WEEK_DAY, utc>, 0},
    {"Date.prototype.getUTCHours", get<SCR_HOURS, utc>, 0},
    {"Date.prototype.getUTCMinutes", get<SCR_MINUTES, utc>, 0},
    {"Date.prototype.getUTCSeconds", get<SCR_SECONDS, utc>, 0},
    {"Date.prototype.getUTCMilliseconds", get<SCR_MILLISECONDS, utc>, 0},

    {"Date.prototype.setFullYear", set<SCR_YEAR, local>, 3},
    {"Date.prototype.setMonth", set<SCR_MONTH, local>, 2},
    {"Date.prototype.setDate", set<SCR_DATE, local>, 1},
    {"Date.prototype.setHours", set<SCR_HOURS, local>, 4},
    {"Date.prototype.setMinutes", set<SCR_MINUTES, local>, 3},
    {"Date.prototype.setSeconds", set<SCR_SECONDS, local>, 2},
    {"Date.prototype.setMilliseconds", set<SCR_MILLISECONDS, local>, 1},

    {"Date.prototype.setUTCFullYear", set<SCR_YEAR, utc>, 3},
    {"Date.prototype.setUTCMonth", set<SCR_MONTH, utc>, 2},
    {"Date.prototype.setUTCDate", set<SCR_DATE, utc>, 1},
    {"Date.prototype.setUTCHours", set<SCR_HOURS, utc>, 4},
    {"Date.prototype.setUTCMinutes", set<SCR_MINUTES, utc>, 3},
    {"Date.prototype.setUTCSeconds", set<SCR_SECONDS, utc>, 2},
    {"Date.prototype.setUTCMilliseconds", set<SCR_MILLISECONDS, utc>, 1},
};

constexpr scr_method static_methods[] = {
    {"Date.parse", scr_date_parse, 1},
    {"Date.UTC", scr_date_utc, 7},
    {"Date.now", scr_date_now, 0},
};

} // namespace

void scr_init_date(scr_state *state)
{
    scr_define_class(state, state->prototypes.date,
                     {"Date", 0, scr_date_call, scr_date_construct, methods, static_methods});
}
