#pragma once
// The tunnel's traffic figures as the host reports them: nine integers,
// every missing or unreadable one 0.
#include <optional>

#include <QtGlobal>

#include "engine/encodable_value.h"

namespace quenvex::app {

struct NetworkMetrics {
  qint64 uploadBytesPerSecond = 0;
  qint64 downloadBytesPerSecond = 0;
  qint64 uploadAvgBytesPerSecond10s = 0;
  qint64 downloadAvgBytesPerSecond10s = 0;
  qint64 totalUploadBytes = 0;
  qint64 totalDownloadBytes = 0;
  qint64 totalBytes = 0;
  qint64 latestLatencyMs = 0;
  qint64 avgLatencyMs10s = 0;

  // No figures.
  static const NetworkMetrics& zero();

  // A text is read as JSON and must give an object; a map is used as is;
  // anything else gives zero. Throws std::invalid_argument for a text that
  // is not a JSON object.
  static NetworkMetrics fromPlatform(const engine::EncodableValue& value);
  // Each figure under its field's name: an integer as is, a fraction
  // truncated toward zero (saturated to 64 bits, non-finite 0), anything else 0.
  static NetworkMetrics fromMap(const engine::EncodableMap& map);

  // The current and/or 10-second rates replaced, the totals and latencies kept.
  NetworkMetrics copyWith(std::optional<qint64> uploadRate, std::optional<qint64> downloadRate,
                          std::optional<qint64> uploadAvg10s = std::nullopt,
                          std::optional<qint64> downloadAvg10s = std::nullopt) const;

  friend bool operator==(const NetworkMetrics&, const NetworkMetrics&) = default;
};

}  // namespace quenvex::app
