// What the library's own users of a zip writer may do beyond the public calls.
#pragma once

#include "kelvo/archive.h"

namespace kx {

/// Gives up on a zip writer whose user failed and has said so: dropping it then lets go of the file without warning
/// that it was not closed. Writing and closing do this themselves when they throw. Does nothing for null.
void abandon(kx_zip_writer *writer);

} // namespace kx
