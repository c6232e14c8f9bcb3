// The script object `app`: the viewer, for which the host stands in.
#include "pdf/edit/form/events.h"
#include "pdf/edit/script/natives.h"

namespace pdf {
namespace {

void alert(scr_state *state)
{
    // After this the values sit in slots 1 to 4, whether the script passed them one by one or as
    // one object: alert({cMsg: "Hi", nType: 2}) puts 2 in slot 3.
    unpack_named_arguments(state, {"cMsg", "nIcon", "nType", "cTitle"});
    pdf_alert_event event{};
    event.message = optional_text(state, 1);
    event.icon_type = scr_to_integer(state, 2);
    event.button_group_type = scr_to_integer(state, 3);
    event.title = optional_text(state, 4);
    call_library(state, pdf_send_alert_event, event);
    // The answer comes back in the event itself, which starts zeroed: if nothing sets the button,
    // the script gets 0.
    scr_push_number(state, event.button_pressed);
}

void exec_dialog(scr_state *state)
{
    call_library(state, pdf_send_exec_dialog_event);
    // The script gets this answer whatever the host did with the event.
    scr_push_literal(state, "cancel");
}

void exec_menu_item(scr_state *state)
{
    call_library(state, pdf_send_exec_menu_item_event, scr_to_utf8(state, 1));
}

void launch_url(scr_state *state)
{
    call_library(state, pdf_send_launch_url_event, scr_to_utf8(state, 1), scr_to_boolean(state, 2));
}

} // namespace

void define_app_object(scr_state *state)
{
    scr_push_new_object(state);
    scr_push_literal(state, "WIN");
    // The value lies on top of the object, hence -2. Defining the property takes the value off, so
    // the object is on top again for define_method.
    scr_define_property(state, -2, "platform", SCR_LOCKED);
    define_method(state, "app.alert", alert, 4);
    define_method(state, "app.execDialog", exec_dialog, 0);
    define_method(state, "app.execMenuItem", exec_menu_item, 1);
    define_method(state, "app.launchURL", launch_url, 2);
    scr_define_global(state, "app", SCR_LOCKED);
}

} // namespace pdf
