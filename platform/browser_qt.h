#pragma once
// The embedded browser that shows the news page and the update notes: Qt WebEngine when the
// build has it, otherwise a QTextBrowser, which can show only local pages.
#include <QWidget>
#include <string>

namespace platform {

class Browser : public QWidget {
 public:
  explicit Browser(QWidget* parent = nullptr);

  // Starts loading url in the background; the outcome is the page's own affair.
  void Navigate(const std::string& url);

 private:
  QWidget* view_ = nullptr;
};

}  // namespace platform
