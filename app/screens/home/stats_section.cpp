/*
 * Formats byte counts for display and drives the Metrics tab's three cards. setData() stores the
 * metrics, scales each sample window into chart heights for its card, and ends in retranslate(),
 * which turns the stored metrics into value, unit and average texts. On a language change the same
 * stored metrics are formatted again. The constructor seeds the section with zero metrics and 120
 * zero samples, so the cards draw idle lines before any data arrives.
 */
#include "screens/home/stats_section.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "l10n/l10n.h"
#include "screens/home/home_look.h"
#include "screens/home/metrics_cards.h"
#include "ui/style.h"

namespace quenvex::screens {
namespace {

constexpr char32_t kUploadGlyph = 0xF026B;
constexpr char32_t kDownloadGlyph = 0xF6DF;
constexpr qint64 kLatencyMinimumScale = 60;

}  // namespace

// Divides by 1024 at most four times. For example, 3000 bytes gives 2.9296875, shown as "2.9"
// "KB", while 20480 gives "20" "KB". Zero and negative counts never enter the loop and stay whole
// bytes.
MetricDisplay formatBytes(qint64 bytes) {
  static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
  double v = static_cast<double>(bytes);
  int i = 0;
  while (v >= 1024 && i < 4) {
    v /= 1024;
    ++i;
  }
  const QString value = (v >= 10 || i == 0) ? QString::number(v, 'f', 0) : QString::number(v, 'f', 1);
  return MetricDisplay{value, QString::fromLatin1(units[i])};
}

// For example, 3000 becomes "2.9" "KB/s".
MetricDisplay formatBytesPerSecond(qint64 bytesPerSecond) {
  MetricDisplay display = formatBytes(bytesPerSecond);
  display.unit += QStringLiteral("/s");
  return display;
}

// For example, samples {0, 10, 50, 200} with minimum scale 1 give scale 200 and heights {0.03,
// 0.08, 0.25, 1.0}; 10/200 = 0.05 is raised to 0.08, so light traffic stays above the idle line.
// An empty input gives an empty output.
std::vector<double> StatsSection::normalizeSamples(const std::vector<qint64>& samples, qint64 minimumScale) {
  qint64 scale = minimumScale;
  for (qint64 sample : samples) scale = std::max(scale, sample);
  std::vector<double> out;
  out.reserve(samples.size());
  for (qint64 sample : samples) {
    out.push_back(sample <= 0 ? 0.03
                              : std::clamp(static_cast<double>(sample) / static_cast<double>(scale), 0.08, 1.0));
  }
  return out;
}

// Upload takes the accent colour and download the danger colour. Both share one row with equal
// stretch, and latency spans the width below them.
StatsSection::StatsSection(QWidget* parent)
    : QWidget(parent),
      upload_(new SpeedCard(ui::argb(home_look::accent), kUploadGlyph)),
      download_(new SpeedCard(ui::argb(home_look::danger), kDownloadGlyph)),
      latency_(new LatencyCard) {
  setObjectName(QStringLiteral("home_stats_section"));
  upload_->setObjectName(QStringLiteral("home_upload_card"));
  download_->setObjectName(QStringLiteral("home_download_card"));
  latency_->setObjectName(QStringLiteral("home_latency_card"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 24);
  column->setSpacing(12);
  auto* speeds = new QHBoxLayout;
  speeds->setContentsMargins(0, 0, 0, 0);
  speeds->setSpacing(12);
  speeds->addWidget(upload_, 1);
  speeds->addWidget(download_, 1);
  column->addLayout(speeds);
  column->addWidget(latency_);
  const std::vector<qint64> zeros(120, 0);
  setData(app::NetworkMetrics::zero(), zeros, zeros, zeros);
}

void StatsSection::setData(const app::NetworkMetrics& metrics, const std::vector<qint64>& upload,
                           const std::vector<qint64>& download, const std::vector<qint64>& latency) {
  metrics_ = metrics;
  upload_->setSamples(normalizeSamples(upload));
  download_->setSamples(normalizeSamples(download));
  // The latency figure shown is the latest one when it is positive, and otherwise the 10-second
  // average.
  latency_->setData(metrics.latestLatencyMs > 0 ? metrics.latestLatencyMs : metrics.avgLatencyMs10s,
                    normalizeSamples(latency, kLatencyMinimumScale));
  // Runs last because retranslate() formats from the metrics_ just stored.
  retranslate();
}

// Each speed card gets its title, the current value and unit, and the 10-second average as one
// label, such as "2.9 KB/s".
void StatsSection::retranslate() {
  const auto texts = l10n(this);
  const MetricDisplay up = formatBytesPerSecond(metrics_.uploadBytesPerSecond);
  const MetricDisplay down = formatBytesPerSecond(metrics_.downloadBytesPerSecond);
  upload_->setTexts(texts->metricsUpload(), up.value, up.unit,
                    texts->metricsAverage10s(formatBytesPerSecond(metrics_.uploadAvgBytesPerSecond10s).label()));
  download_->setTexts(texts->metricsDownload(), down.value, down.unit,
                      texts->metricsAverage10s(formatBytesPerSecond(metrics_.downloadAvgBytesPerSecond10s).label()));
  latency_->setTexts(texts->metricsLatency(), texts->metricsLatencyAverage10s(metrics_.avgLatencyMs10s));
}

void StatsSection::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

}  // namespace quenvex::screens
