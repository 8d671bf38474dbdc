// Shows a graphic control's surface bitmap (the flip display's pixels) at its
// natural size or scaled down by a factor (a board larger than the window
// zoomed to fit). The widget follows the control's size; it never draws into
// the control, it only copies what the control painted.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

class TGraphicControl;
class TBitmap;

// The bitmap's pixels as a QImage (32-bit RGB): 24- and 32-bit rows are
// copied straight, other formats go through the canvas colours.
QImage BitmapToImage(const TBitmap& bitmap);

class TDisplayWidget : public QWidget {
 public:
  TDisplayWidget(TGraphicControl& control, QWidget* parent = nullptr);

  // Called after the control painted or composed a fold step: take its size
  // and repaint at once.
  void SurfaceChanged();
  QSize sizeHint() const override;
  // 1 shows every pixel; below 1 the board is drawn smaller (smoothly).
  void SetScale(double scale);
  double Scale() const { return FScale; }
  // What to show in place of the control's surface (the same size): the
  // surface as the rendered file will have it.
  void SetShown(std::function<const TBitmap&()> shown) { FShown = std::move(shown); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TGraphicControl& FControl;
  double FScale = 1.0;
  std::function<const TBitmap&()> FShown;
};
