/*
 * Brings a text scale into the range the layout supports and delivers change notices without
 * letting the listener's exceptions escape. The fake's setter clamps first and notifies only when
 * a stored value really changed.
 */
#include "desktop/desktop_preferences.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QtGlobal>

namespace quenvex::desktop {

double clampTextScale(double scale) {
  // std::clamp would pass NaN through, because every comparison with NaN is false, so NaN is
  // mapped to the minimum here.
  if (std::isnan(scale)) return kMinTextScale;
  return std::clamp(scale, kMinTextScale, kMaxTextScale);
}

void DesktopPreferences::notifyChanged() const {
  if (!listener_) return;
  try {
    listener_();
  } catch (const std::exception& error) {
    qWarning("[quenvex] [desktop] the preferences listener failed: %s", error.what());
  } catch (...) {
    qWarning("[quenvex] [desktop] the preferences listener failed");
  }
}

void FakeDesktopPreferences::set(bool reducedMotion, double textScale) {
  const double scale = clampTextScale(textScale);
  // Because the clamped value is compared, set(false, 0.5) on the defaults sends no notice: 0.5
  // becomes 1.0, which is already stored.
  if (reducedMotion == reducedMotion_ && scale == textScale_) return;
  reducedMotion_ = reducedMotion;
  textScale_ = scale;
  notifyChanged();
}

}  // namespace quenvex::desktop
