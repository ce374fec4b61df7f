#include "services/network_metrics.h"

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

namespace quenvex::app {
namespace {

using Field = qint64 NetworkMetrics::*;

constexpr std::array<std::pair<const char*, Field>, 9> kFields{{
    {"uploadBytesPerSecond", &NetworkMetrics::uploadBytesPerSecond},
    {"downloadBytesPerSecond", &NetworkMetrics::downloadBytesPerSecond},
    {"uploadAvgBytesPerSecond10s", &NetworkMetrics::uploadAvgBytesPerSecond10s},
    {"downloadAvgBytesPerSecond10s", &NetworkMetrics::downloadAvgBytesPerSecond10s},
    {"totalUploadBytes", &NetworkMetrics::totalUploadBytes},
    {"totalDownloadBytes", &NetworkMetrics::totalDownloadBytes},
    {"totalBytes", &NetworkMetrics::totalBytes},
    {"latestLatencyMs", &NetworkMetrics::latestLatencyMs},
    {"avgLatencyMs10s", &NetworkMetrics::avgLatencyMs10s},
}};

// Truncated toward zero; beyond 64 bits saturated; NaN and infinities 0.
qint64 integerOfFraction(double value) {
  if (!std::isfinite(value)) return 0;
  // 2^63 is exact as a double; everything at or past it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  if (value >= kLimit) return std::numeric_limits<qint64>::max();
  if (value <= -kLimit) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(std::trunc(value));
}

qint64 integerOf(const engine::EncodableValue& value) {
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
  if (const auto* fraction = std::get_if<double>(&value)) return integerOfFraction(*fraction);
  return 0;
}

qint64 integerOf(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto unsignedValue = value.get<std::uint64_t>();
    return unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
               ? std::numeric_limits<qint64>::max()
               : static_cast<qint64>(unsignedValue);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) return integerOfFraction(value.get<double>());
  return 0;
}

NetworkMetrics fromJsonObject(const nlohmann::json& object) {
  NetworkMetrics metrics;
  for (const auto& [name, field] : kFields) {
    if (auto it = object.find(name); it != object.end()) metrics.*field = integerOf(*it);
  }
  return metrics;
}

}  // namespace

const NetworkMetrics& NetworkMetrics::zero() {
  static const NetworkMetrics none;
  return none;
}

NetworkMetrics NetworkMetrics::fromPlatform(const engine::EncodableValue& value) {
  if (const auto* map = std::get_if<engine::EncodableMap>(&value)) return fromMap(*map);
  const auto* text = std::get_if<std::string>(&value);
  if (!text) return zero();
  const nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) throw std::invalid_argument("metrics text is not a JSON object");
  return fromJsonObject(parsed);
}

NetworkMetrics NetworkMetrics::fromMap(const engine::EncodableMap& map) {
  NetworkMetrics metrics;
  for (const auto& [name, field] : kFields) {
    if (auto it = map.find(engine::EncodableValue(name)); it != map.end()) metrics.*field = integerOf(it->second);
  }
  return metrics;
}

NetworkMetrics NetworkMetrics::copyWith(std::optional<qint64> uploadRate, std::optional<qint64> downloadRate,
                                        std::optional<qint64> uploadAvg10s,
                                        std::optional<qint64> downloadAvg10s) const {
  NetworkMetrics copy = *this;
  copy.uploadBytesPerSecond = uploadRate.value_or(uploadBytesPerSecond);
  copy.downloadBytesPerSecond = downloadRate.value_or(downloadBytesPerSecond);
  copy.uploadAvgBytesPerSecond10s = uploadAvg10s.value_or(uploadAvgBytesPerSecond10s);
  copy.downloadAvgBytesPerSecond10s = downloadAvg10s.value_or(downloadAvgBytesPerSecond10s);
  return copy;
}

}  // namespace quenvex::app
