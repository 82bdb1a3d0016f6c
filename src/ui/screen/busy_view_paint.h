#pragma once
// The busy view: the progress bar with its fill, gloss, sheen and orbs, and the
// sentence under it.

#include "progress/phase.h"
#include "ui/screen/fonts.h"
#include "ui/screen/screen_layout.h"

struct ImDrawList;

namespace ember {

void paint_busy_view(ImDrawList* draw, const BusyLayout& layout, const Phase& phase, double time,
                     const Fonts& fonts);

}  // namespace ember
