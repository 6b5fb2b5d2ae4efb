#pragma once
// The progress gauge: a horizontal bar in a one-pixel black frame that fills from the left and
// shows its whole percentage as text, each text pixel the inverse of the colour beneath.
#include <QColor>
#include <QWidget>
#include <cstdint>

namespace ui {

class TGauge : public QWidget {
  Q_OBJECT

 public:
  static constexpr QRgb kBarColour = 0x575757;  // 5723991: red, green and blue 87

  explicit TGauge(QWidget* parent = nullptr);

  std::int32_t MinValue() const { return 0; }
  std::int32_t MaxValue() const { return maxValue_; }
  std::int32_t Progress() const { return progress_; }

  // Clamped to [MinValue, MaxValue]; repaints only when the whole percentage changes, since
  // a download sets it once per block received.
  void SetProgress(std::int32_t value);
  // A value below MinValue is refused with std::out_of_range, "Value must be between 1 and
  // 2147483647", and nothing changes. Otherwise Progress is lowered to the new maximum when
  // above it and the gauge repaints; setting the current maximum does nothing.
  void SetMaxValue(std::int32_t value);

  // Whole part of 100 × (Progress − MinValue) / (MaxValue − MinValue); 0 when the range is empty.
  int PercentDone() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::int32_t maxValue_ = 100;
  std::int32_t progress_ = 0;
};

}  // namespace ui
