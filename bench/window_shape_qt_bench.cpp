// The window outline built from a picture, ours (ShapeRegionOf) side by side with Qt's own
// conversion (a mask from the white colour, a QBitmap, a QRegion from the bitmap), for the demo
// skin, a single-pixel checkerboard (the most white runs a picture can have) and a 4K picture.
// Prints the ratio of our time to Qt's for each; the goal is at most 1.
#include <benchmark/benchmark.h>

#include <QBitmap>
#include <QGuiApplication>
#include <QImage>
#include <QRegion>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ui/window_shape_qt.h"

using namespace ui;

namespace {

QImage Opaque(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

// The demo skin beside this source, unless a path is given on the command line.
std::string skinFile =
    (std::filesystem::path(__FILE__).parent_path().parent_path() / "demo" / "skin" / "bcg.png")
        .string();

QImage DemoSkin() {
  QImage skin(QString::fromStdString(skinFile));
  if (skin.isNull()) {
    std::fprintf(stderr, "cannot read %s (give the path of bcg.png)\n", skinFile.c_str());
    std::exit(1);
  }
  return Opaque(skin);
}

QImage Checkerboard() {
  QImage board(855, 538, QImage::Format_ARGB32);
  for (int y = 0; y < board.height(); ++y) {
    for (int x = 0; x < board.width(); ++x) {
      board.setPixel(x, y, (x + y) % 2 == 0 ? 0xFFFFFFFF : 0xFF000000);
    }
  }
  return board;
}

QImage Large() {
  // Scaled without smoothing, so the outline stays pure white and nothing else turns white.
  return DemoSkin().scaled(3840, 2160, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QRegion QtRegion(const QImage& picture) {
  return QRegion(QBitmap::fromImage(picture.createMaskFromColor(0xFFFFFFFF, Qt::MaskInColor)));
}

struct Picture {
  const char* name;
  QImage image;
};

// Collects the CPU time of each run, then prints ours / Qt's per picture. CPU time, not wall
// time: the machine is shared, and waiting for a core is neither side's cost.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
  }
  void PrintRatios(const std::vector<Picture>& pictures) const {
    std::printf("\nours / Qt's (goal: at most 1)\n");
    for (const Picture& picture : pictures) {
      const auto ours = times_.find(std::string("ours/") + picture.name);
      const auto qt = times_.find(std::string("qt/") + picture.name);
      if (ours == times_.end() || qt == times_.end()) continue;
      std::printf("  %-14s %6.3f  (%.3f ms / %.3f ms)\n", picture.name, ours->second / qt->second,
                  ours->second, qt->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);  // QBitmap is a pixmap and needs the GUI application
  benchmark::Initialize(&argc, argv);
  if (argc > 1) skinFile = argv[1];

  const std::vector<Picture> pictures = {
      {"demo-skin", DemoSkin()}, {"checkerboard", Checkerboard()}, {"3840x2160", Large()}};
  for (const Picture& picture : pictures) {
    // Both must describe the same pixels, or the comparison means nothing.
    const QRegion ours = ShapeRegionOf(picture.image);
    const QRegion qt = QtRegion(picture.image);
    if (!ours.xored(qt).isEmpty()) {
      std::fprintf(stderr, "%s: the two regions differ\n", picture.name);
      return 1;
    }
    std::printf("%s: %d rectangles ours, %d Qt's\n", picture.name, ours.rectCount(),
                qt.rectCount());
    const QImage& image = picture.image;
    benchmark::RegisterBenchmark((std::string("ours/") + picture.name).c_str(),
                                 [&image](benchmark::State& state) {
                                   for (auto _ : state)
                                     benchmark::DoNotOptimize(ShapeRegionOf(image));
                                 })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("qt/") + picture.name).c_str(),
                                 [&image](benchmark::State& state) {
                                   for (auto _ : state) benchmark::DoNotOptimize(QtRegion(image));
                                 })
        ->Unit(benchmark::kMillisecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(pictures);
  benchmark::Shutdown();
  return 0;
}
