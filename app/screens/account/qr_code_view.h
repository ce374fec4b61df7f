#pragma once
// A QR code of a text: black square modules on white, a quiet zone of 10
// around them, in a square box of a fixed side.
#include <vector>

#include <QImage>
#include <QString>
#include <QWidget>

namespace quenvex::screens {

// The code's modules, row by row (true: dark); empty when the text cannot be
// encoded.
struct QrMatrix {
  int size = 0;
  std::vector<bool> dark;
  bool at(int x, int y) const { return dark[static_cast<std::size_t>(y * size + x)]; }
};
QrMatrix encodeQr(const QString& text);

// Draws `matrix` into `side` × `side` pixels with the quiet zone `margin`.
QImage renderQr(const QrMatrix& matrix, int side, int margin);

class QrCodeView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSide = 220;
  static constexpr int kQuietZone = 10;

  explicit QrCodeView(QWidget* parent = nullptr);
  void setData(const QString& text);
  const QString& data() const { return data_; }
  // What the widget shows, at its own side.
  QImage image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString data_;
  QImage image_;
};

}  // namespace quenvex::screens
