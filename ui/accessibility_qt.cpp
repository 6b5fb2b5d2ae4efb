#include "ui/accessibility_qt.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QStringList>
#include <exception>

#include "ui/img_btn_qt.h"
#include "ui/news/browser_qt.h"

namespace ui {

namespace {

class ImgBtnAccessible : public QAccessibleWidget {
 public:
  explicit ImgBtnAccessible(TImgBtn* button) : QAccessibleWidget(button, QAccessible::PushButton) {}

  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& name) override {
    if (name != pressAction()) {
      QAccessibleWidget::doAction(name);
      return;
    }
    auto* button = static_cast<TImgBtn*>(widget());
    // The press goes where a click's failures go; nothing of it may unwind into the tool.
    try {
      button->Click();
    } catch (const std::exception& error) {
      if (button->ErrorHandler) button->ErrorHandler(error);
    }
  }
};

QAccessibleInterface* LauncherInterfaces(const QString& className, QObject* object) {
  if (className == QLatin1String(TImgBtn::staticMetaObject.className())) {
    return new ImgBtnAccessible(static_cast<TImgBtn*>(object));
  }
  // The news area has no meta-object of its own; it is asked for under its base's name.
  if (className == QLatin1String("QWidget")) {
    if (auto* news = dynamic_cast<Browser*>(object)) {
      return new QAccessibleWidget(news, QAccessible::Pane);
    }
  }
  return nullptr;
}

}  // namespace

void InstallAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(LauncherInterfaces);
    return true;
  }();
  (void)installed;
}

}  // namespace ui
