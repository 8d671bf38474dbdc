#include "gui/DisplayWidget.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

#include "platform/Controls.h"
#include "platform/Graphics.h"

QImage BitmapToImage(const TBitmap& bitmap) {
  const int w = bitmap.Width();
  const int h = bitmap.Height();
  if (w <= 0 || h <= 0) return QImage();
  QImage image(w, h, QImage::Format_RGB32);
  const int bits = bitmap.BitsPerPixel();
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = bitmap.ScanLine(y);
    auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
    if (bits == 32) {
      for (int x = 0; x < w; ++x) dst[x] = qRgb(src[4 * x + 2], src[4 * x + 1], src[4 * x]);
    } else if (bits == 24) {
      for (int x = 0; x < w; ++x) dst[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
    } else {
      // Indexed and 16-bit surfaces are rare here: read them pixel by pixel.
      TBitmap& b = const_cast<TBitmap&>(bitmap);
      for (int x = 0; x < w; ++x) {
        const TColor c = b.Canvas().Pixels(x, y);
        dst[x] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
      }
    }
  }
  return image;
}

TDisplayWidget::TDisplayWidget(TGraphicControl& control, QWidget* parent)
    : QWidget(parent), FControl(control) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  SurfaceChanged();
}

QSize TDisplayWidget::sizeHint() const { return QSize(FControl.Width(), FControl.Height()); }

void TDisplayWidget::SetScale(double scale) {
  scale = std::clamp(scale, 0.01, 1.0);
  if (scale == FScale) return;
  FScale = scale;
  SurfaceChanged();
}

void TDisplayWidget::SurfaceChanged() {
  const QSize size(std::max(static_cast<int>(FControl.Width() * FScale + 0.5), 0),
                   std::max(static_cast<int>(FControl.Height() * FScale + 0.5), 0));
  if (this->size() != size) setFixedSize(size);
  // Each step of a fold must reach the screen before the next one replaces
  // it: paint now rather than leave it to Qt's merged updates.
  if (isVisible())
    repaint();
  else
    update();
}

void TDisplayWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QImage image;
  try {
    image = BitmapToImage(FShown ? FShown() : FControl.Surface());
  } catch (...) {
    // Nothing may cross Qt's event loop; a surface we cannot read shows grey.
  }
  if (image.isNull()) {
    painter.fillRect(rect(), Qt::gray);
    return;
  }
  if (FScale == 1.0) {
    painter.drawImage(0, 0, image);
  } else {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), image);
  }
}
