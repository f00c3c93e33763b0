#pragma once
// Pure drawing, one concern a file: decoding bitmaps (bitmap.h), copying
// them onto a face (blit.h), turning them (turn.h), where a needle with a
// calibration table points (calibration.h), text (text.h) and PNG output
// (png.h). Knows nothing about modules or records; the panel host decides
// what to draw where.
#include "host/load/bitmap.h"
#include "host/draw/blit.h"
#include "host/draw/calibration.h"
#include "host/draw/png.h"
#include "host/draw/text.h"
#include "host/draw/turn.h"
