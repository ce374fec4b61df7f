#pragma once
// Median, minimum and maximum of a few timings, in milliseconds.
#include <algorithm>
#include <vector>

#include <QString>

namespace quenvex::bench {

struct Spread {
  double median = 0, min = 0, max = 0;
};

inline Spread spreadOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

inline QString describe(const Spread& s) {
  return QStringLiteral("median %1 ms (min %2, max %3)").arg(s.median, 0, 'f', 3).arg(s.min, 0, 'f', 3).arg(s.max, 0, 'f', 3);
}

}  // namespace quenvex::bench
