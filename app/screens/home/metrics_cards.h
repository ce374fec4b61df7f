#pragma once
// The Metrics tab's cards: a speed card (figure, unit, icon, filled
// sparkline, title and 10-second average) and the latency card (figure,
// average and a chart on fixed labels). Charts read left to right in time
// in either direction of text.
#include <vector>

#include <QString>

#include "ui/painters.h"

namespace quenvex::screens {

// The filled curve through `samples` (0..1, oldest first) in `box`: a smooth
// line whose control points sit half-way between samples, over a fill that
// fades from `topAlpha` to 0.02. Nothing for fewer than two samples.
void paintSampleCurve(QPainter& painter, const QRectF& box, const std::vector<double>& samples, QColor color,
                      double topAlpha, double lineWidth);

class SpeedCard : public ui::DecoratedBox {
  Q_OBJECT
 public:
  SpeedCard(QColor color, char32_t icon, QWidget* parent = nullptr);
  void setTexts(QString title, QString value, QString unit, QString subtitle);
  void setSamples(std::vector<double> samples);

  const QString& value() const { return value_; }
  const QString& unit() const { return unit_; }
  const QString& subtitle() const { return subtitle_; }
  const std::vector<double>& samples() const { return samples_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  char32_t icon_;
  QString title_, value_, unit_, subtitle_;
  std::vector<double> samples_;
};

class LatencyCard : public ui::DecoratedBox {
  Q_OBJECT
 public:
  explicit LatencyCard(QWidget* parent = nullptr);
  void setTexts(QString title, QString average);
  void setData(qint64 latencyMs, std::vector<double> samples);

  qint64 latencyMs() const { return latencyMs_; }
  const QString& average() const { return average_; }
  const std::vector<double>& samples() const { return samples_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_, average_;
  qint64 latencyMs_ = 0;
  std::vector<double> samples_;
};

}  // namespace quenvex::screens
