#pragma once
// What the desktop says about motion and text size. The values may change
// while the application runs; the listener hears of every change.
#include <functional>

namespace quenvex::desktop {

inline constexpr double kMinTextScale = 1.0;
inline constexpr double kMaxTextScale = 1.3;

// The layout is built for 1.0 to 1.3; anything else (or not a number) is brought into that range.
double clampTextScale(double scale);

class DesktopPreferences {
 public:
  using Listener = std::function<void()>;

  virtual ~DesktopPreferences() = default;

  virtual bool reducedMotion() const = 0;
  // Always within kMinTextScale..kMaxTextScale.
  virtual double textScale() const = 0;

  // Called after reducedMotion() or textScale() changed.
  void setListener(Listener listener) { listener_ = std::move(listener); }

 protected:
  void notifyChanged() const;

 private:
  Listener listener_;
};

// For tests: values set by hand.
class FakeDesktopPreferences : public DesktopPreferences {
 public:
  bool reducedMotion() const override { return reducedMotion_; }
  double textScale() const override { return textScale_; }

  void set(bool reducedMotion, double textScale);

 private:
  bool reducedMotion_ = false;
  double textScale_ = kMinTextScale;
};

}  // namespace quenvex::desktop
