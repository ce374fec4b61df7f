#pragma once
// A Gaussian-like blur for a frosted panel: the image is scaled down, blurred
// with three box passes (a close match to a Gaussian of the same sigma) and
// scaled back up, so a sigma of 28 costs a few milliseconds, not seconds.
#include <QImage>

namespace quenvex::screens {

QImage blurredBackdrop(const QImage& source, double sigma);

}  // namespace quenvex::screens
