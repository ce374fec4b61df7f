#pragma once
// The home screen's measures for a window: how big the connect button is,
// how far the status text sits under it, and where the sheet may rest.
#include <vector>

namespace quenvex::screens {

struct HomeLayout {
  bool narrow = false;            // width below 430
  bool compactLandscape = false;  // height below 430 and wider than high
  double buttonDiameter = 220;
  double gap = 32;                // between the button and the status text
  double sheetMinimum = 0.08;     // of the height
  std::vector<double> snapSizes;  // of the height, ascending
  double spacerLimit = 24;        // the most room the sheet's spacer takes

  static constexpr double kSheetOpen = 0.46;
  static constexpr double kSheetMaximum = 0.88;
};

HomeLayout homeLayoutFor(double width, double height);

}  // namespace quenvex::screens
