/*
 * Turns a window's width and height into the home screen's measures: the connect button's size,
 * the gaps, and the sheet's minimum fraction and snap points.
 */
#include "screens/home/home_layout.h"

#include <algorithm>

namespace quenvex::screens {

HomeLayout homeLayoutFor(double width, double height) {
  HomeLayout layout;
  layout.narrow = width < 430;
  layout.compactLandscape = height < 430 && width > height;
  const double fits = std::min({height - (layout.narrow ? 306.0 : 226.0), width - (layout.narrow ? 160.0 : 80.0), 220.0});
  layout.buttonDiameter = std::clamp(fits, layout.compactLandscape ? 88.0 : 140.0, 220.0);
  layout.gap = layout.compactLandscape ? 10 : (layout.narrow ? 18 : 32);
  // A 42-pixel floor expressed as a fraction of the height. A height of 800 gives 0.0525, which is
  // raised to 0.08; a height of 300 gives 0.14, which also adds a 0.15 snap.
  layout.sheetMinimum = std::max(0.08, height > 0 ? 42.0 / height : 1.0);
  if (layout.sheetMinimum < 0.15) {
    layout.snapSizes = {layout.sheetMinimum, 0.15, HomeLayout::kSheetOpen};
  } else {
    layout.snapSizes = {layout.sheetMinimum, HomeLayout::kSheetOpen};
  }
  layout.spacerLimit = std::max(24.0, height - layout.buttonDiameter - 168);
  return layout;
}

}  // namespace quenvex::screens
