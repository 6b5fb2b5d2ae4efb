#pragma once
// The embedded browser that shows the news page and the update notes. Built with Qt WebEngine
// (VEYRMOOR_NEWS_VIEW=webengine), or with the rich-text view that fetches pages through the
// launcher's own HTTP client (text; also when Qt WebEngine is not found).
//
// The web engine is heavy: starting it takes longer than the rest of the window, and its
// renderer holds hundreds of megabytes. So the window is shown first and the engine follows
// after its first paint, and while the game runs the page sleeps (a picture of it stays in its
// place) until the player comes back to the window.
#include <QUrl>
#include <QWidget>
#include <string>

class QLabel;

namespace platform {

class Browser : public QWidget {
 public:
  explicit Browser(QWidget* parent = nullptr);

  // Starts loading url in the background; the outcome is the page's own affair. Before the
  // engine exists, or while the page sleeps, the address is kept and loaded when it can be.
  void Navigate(const std::string& url);
  QUrl Address() const { return address_; }

  // The page gives its memory back; activating the window wakes it with the same address.
  void Sleep();
  bool Asleep() const { return asleep_; }
  // Whether the view behind the news area exists yet (it is created after the first paint).
  bool HasView() const { return view_ != nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateView();
  void Load();
  void Wake();

  QUrl address_;
  QWidget* view_ = nullptr;
  QLabel* picture_ = nullptr;  // the sleeping page's last look
  bool viewRequested_ = false;
  bool asleep_ = false;
};

}  // namespace platform
