// The fuzz targets. Each takes any bytes and returns; the file of its name in targets/ says what it makes of them.
#pragma once

#include "support/bytes.h"

namespace kx::fuzz::targets {

void archive(Bytes input);
void cmap(Bytes input);
void content(Bytes input);
void filters(Bytes input);
void icc(Bytes input);
void image(Bytes input);
void jbig2(Bytes input);
void pdf(Bytes input);
void save(Bytes input);
void script(Bytes input);
void svg(Bytes input);

} // namespace kx::fuzz::targets
