#include "ui/gauge_qt.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace ui {

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
  QFont gaugeFont;
  gaugeFont.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans")});
  gaugeFont.setPixelSize(11);
  gaugeFont.setBold(true);
  // Every text pixel is the inverse of the pixel beneath; a smoothed edge would be inverted
  // only in part and show as a coloured fringe.
  gaugeFont.setStyleStrategy(QFont::NoAntialias);
  setFont(gaugeFont);
}

int TGauge::PercentDone() const {
  const std::int64_t range = std::int64_t{maxValue_} - MinValue();
  if (range == 0) return 0;
  return static_cast<int>((std::int64_t{progress_} - MinValue()) * 100 / range);
}

void TGauge::SetProgress(std::int32_t value) {
  const int before = PercentDone();
  progress_ = std::clamp(value, MinValue(), maxValue_);
  if (PercentDone() != before) update();
}

void TGauge::SetMaxValue(std::int32_t value) {
  if (value == maxValue_) return;
  if (value < MinValue()) {
    char message[64];
    std::snprintf(message, sizeof message, "Value must be between %d and %d", MinValue() + 1,
                  std::numeric_limits<std::int32_t>::max());
    throw std::out_of_range(message);
  }
  maxValue_ = value;
  progress_ = std::min(progress_, maxValue_);
  update();
}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect frame = rect();
  painter.fillRect(frame, Qt::black);
  const QRect inner = frame.adjusted(1, 1, -1, -1);
  if (inner.isEmpty()) return;
  painter.fillRect(inner, Qt::white);

  const int percent = PercentDone();
  const int filled = static_cast<int>(std::int64_t{inner.width()} * percent / 100);
  painter.fillRect(QRect(inner.left(), inner.top(), filled, inner.height()), QColor(kBarColour));

  // White xor the pixel beneath is its inverse: black over the white part, 0xA8A8A8 over the bar.
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  painter.setPen(Qt::white);
  painter.drawText(inner, Qt::AlignCenter, QString::number(percent) + QLatin1Char('%'));
}

}  // namespace ui
