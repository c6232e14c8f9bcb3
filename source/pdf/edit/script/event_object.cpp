// The script object `event`: a view of the bridge's current event.
#include "pdf/edit/script/natives.h"

namespace pdf {
namespace {

// Each read makes another Field object, so two reads do not compare equal. An event without a
// target still gives an object, one that holds null.
void get_target(scr_state *state)
{
    push_field(state, bridge_of(state).event.target);
}

void set_target(scr_state *state)
{
    // A warning rather than a script error, so the script runs on and the target stays as it was.
    kx_warn(bridge_of(state).ctx, "Unexpected call to event_setTarget");
}

void get_value(scr_state *state)
{
    const char *value = bridge_of(state).event.value;
    scr_push_utf8(state, value ? value : "");
}

void set_value(scr_state *state)
{
    // Converted outside call_library, since a conversion can raise a script error.
    const char *text = scr_to_utf8(state, 1);
    call_library(state, [&](kx_context *ctx, pdf_document *) {
        // The copy is made before the exchange: if it throws, the old value is still in place and
        // not freed.
        kx_free(ctx, std::exchange(bridge_of(state).event.value, kx::copy_string(ctx, text)));
    });
}

/// Values arrive whole, never a keystroke at a time.
void get_will_commit(scr_state *state)
{
    scr_push_number(state, 1);
}

void set_will_commit(scr_state *state)
{
    kx_warn(bridge_of(state).ctx, "Unexpected call to event_setWillCommit");
}

void get_rc(scr_state *state)
{
    scr_push_number(state, bridge_of(state).event.rc);
}

void set_rc(scr_state *state)
{
    // Booleans work as well: false is stored as 0 and true as 1.
    bridge_of(state).event.rc = scr_to_integer(state, 1);
}

} // namespace

void define_event_object(scr_state *state)
{
    // The accessors look up the bridge's event at each use, so this one object also serves nested
    // events.
    scr_push_new_object(state);
    define_accessor(state, "event.target", get_target, set_target);
    define_accessor(state, "event.value", get_value, set_value);
    define_accessor(state, "event.willCommit", get_will_commit, set_will_commit);
    define_accessor(state, "event.rc", get_rc, set_rc);
    scr_define_global(state, "event", SCR_LOCKED);
}

} // namespace pdf
