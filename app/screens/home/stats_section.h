#pragma once
// The Metrics tab: upload and download cards with their sparklines side by
// side, and the latency card with its chart below.
#include <vector>

#include <QString>
#include <QWidget>

#include "services/network_metrics.h"

namespace quenvex::screens {

struct MetricDisplay {
  QString value;
  QString unit;
  QString label() const { return value + QLatin1Char(' ') + unit; }
  friend bool operator==(const MetricDisplay&, const MetricDisplay&) = default;
};

// 1536 → "1.5" "KB"; whole numbers from 10 up and for bytes; TB at most.
MetricDisplay formatBytes(qint64 bytes);
// The unit of formatBytes followed by "/s".
MetricDisplay formatBytesPerSecond(qint64 bytesPerSecond);

class SpeedCard;
class LatencyCard;

class StatsSection : public QWidget {
  Q_OBJECT
 public:
  explicit StatsSection(QWidget* parent = nullptr);

  // Each sample over the window's scale (at least `minimumScale`), clamped
  // to 0.08..1; a sample of 0 or less becomes 0.03 (a flat idle line).
  static std::vector<double> normalizeSamples(const std::vector<qint64>& samples, qint64 minimumScale = 1);

  void setData(const app::NetworkMetrics& metrics, const std::vector<qint64>& upload,
               const std::vector<qint64>& download, const std::vector<qint64>& latency);

  SpeedCard* uploadCard() const { return upload_; }
  SpeedCard* downloadCard() const { return download_; }
  LatencyCard* latencyCard() const { return latency_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void retranslate();

  app::NetworkMetrics metrics_;
  SpeedCard* upload_;
  SpeedCard* download_;
  LatencyCard* latency_;
};

}  // namespace quenvex::screens
