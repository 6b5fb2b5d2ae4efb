// Starts a program and reports, in milliseconds since its start, when each of the given
// screen points first shows its expected colour: the moment a window's pixels are really on
// the screen, not merely when the window was mapped. Prints the program's process id first,
// then one line per point ("name ms", or "name -" when the limit passed), and leaves the
// program running.
// Usage: paint_probe LIMIT_MS NAME:X:Y:RRGGBB... -- PROGRAM [ARGUMENTS...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Point {
  std::string name;
  int x = 0;
  int y = 0;
  unsigned long colour = 0;
  long found = -1;
};

bool ParsePoint(const char* text, Point& point) {
  char name[64];
  unsigned long colour = 0;
  if (std::sscanf(text, "%63[^:]:%d:%d:%lx", name, &point.x, &point.y, &colour) != 4) return false;
  point.name = name;
  point.colour = colour;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: paint_probe LIMIT_MS NAME:X:Y:RRGGBB... -- PROGRAM [ARGS...]\n");
    return 2;
  }
  const long limit = std::atol(argv[1]);
  std::vector<Point> points;
  int at = 2;
  for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
    Point point;
    if (!ParsePoint(argv[at], point)) {
      std::fprintf(stderr, "bad point: %s\n", argv[at]);
      return 2;
    }
    points.push_back(point);
  }
  if (at + 1 >= argc) return 2;

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 3;
  const Window root = DefaultRootWindow(display);

  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (posix_spawnp(&child, argv[at + 1], nullptr, nullptr, argv + at + 1, environ) != 0) return 4;
  std::printf("pid %d\n", static_cast<int>(child));
  std::fflush(stdout);

  std::size_t left = points.size();
  while (left > 0) {
    const long elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    if (elapsed > limit) break;
    for (Point& point : points) {
      if (point.found >= 0) continue;
      XImage* image = XGetImage(display, root, point.x, point.y, 1, 1, AllPlanes, ZPixmap);
      if (image == nullptr) continue;
      const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
      XDestroyImage(image);
      if (pixel == point.colour) {
        point.found = elapsed;
        --left;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (const Point& point : points) {
    if (point.found >= 0) {
      std::printf("%s %ld\n", point.name.c_str(), point.found);
    } else {
      std::printf("%s -\n", point.name.c_str());
    }
  }
  XCloseDisplay(display);
  return 0;
}
