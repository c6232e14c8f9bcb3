// One function for each kind of annotation whose appearance can be made from its properties.
#pragma once

#include "pdf/edit/appearance/appearance.h"

namespace pdf {

// shapes.cpp
void draw_line(Appearance &out);
void draw_square(Appearance &out);
void draw_circle(Appearance &out);
void draw_polygon(Appearance &out);
void draw_polyline(Appearance &out);
void draw_ink(Appearance &out);

// markup.cpp
void draw_highlight(Appearance &out);
void draw_underline(Appearance &out);
void draw_strike_out(Appearance &out);
void draw_squiggly(Appearance &out);

// text_boxes.cpp
void draw_free_text(Appearance &out);
void draw_widget(Appearance &out);

// emblems.cpp
void draw_icon(Appearance &out);
void draw_caret(Appearance &out);
void draw_stamp(Appearance &out);

} // namespace pdf
