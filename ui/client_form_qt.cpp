// The launcher window: its layout, start-up and end. The layout keeps the skin's pixel
// positions, so the window is a fixed-size, frameless widget with absolutely placed controls.
#include "ui/client_form_qt.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QShortcut>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <stdexcept>
#include <utility>

#include "platform/text/error_type_name.h"
#include "platform/text/translate.h"
#include "platform/window/message_box.h"
#include "platform/window/notifications_qt.h"
#include "ui/accessibility_qt.h"
#include "ui/gauge_qt.h"
#include "ui/img_btn_qt.h"
#include "ui/news/browser_qt.h"
#include "ui/picture_file_qt.h"
#include "ui/window_shape_qt.h"
#include "update/controller/download_limit_texts.h"
#include "update/controller/launcher_controller.h"

namespace ui {

namespace {

constexpr int kWidth = 855;
constexpr int kHeight = 538;
constexpr int kSizeLabelRight = 746 + 70;  // the size label grows to the left of this edge

// The skin was drawn for "MS Sans Serif", which Linux desktops lack; the fallbacks keep its
// pixel sizes so the texts still fit their places.
QFont SkinFont(int pixelSize, bool bold) {
  QFont font;
  font.setFamilies({"MS Sans Serif", "DejaVu Sans", "Sans"});
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

// A text of the catalogue in the player's language, for Qt.
QString Translated(const char* context, const char* source) {
  return QString::fromStdString(platform::Tr(context, source));
}

// The labels over the gauge: opaque white, bold red text.
void StyleGaugeLabel(QLabel& label) {
  label.setFont(SkinFont(13, true));
  QPalette palette = label.palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::red);
  label.setPalette(palette);
  label.setAutoFillBackground(true);
}

}  // namespace

TClientForm::TClientForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      progressRelay_([this] { ProgressArrived(); }),
      notifier_(std::make_unique<platform::QtNotificationTarget>(
          [this](const platform::Notification& message) { Dispatch(message); })) {
  CreateControls();
}

TClientForm::~TClientForm() { DropNotifications(); }

void TClientForm::DropNotifications() { notifier_->Drop(); }

void TClientForm::CreateControls() {
  InstallAccessibility();
  setWindowTitle("Veyrmoor Client");
  setFixedSize(kWidth, kHeight);
  setFont(SkinFont(11, false));
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QGuiApplication::palette().color(QPalette::Button));
  setPalette(palette);
  setAutoFillBackground(true);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->geometry().center() - QPoint(kWidth / 2, kHeight / 2));
  }

  BcgImg = new QLabel(this);
  BcgImg->setGeometry(0, 0, kWidth, kHeight);
  BcgImg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  BcgImg->installEventFilter(this);

  ProgressBar = new TGauge(this);
  ProgressBar->setGeometry(32, 464, 793, 41);

  StatusLabel = new QLabel(this);
  StyleGaugeLabel(*StatusLabel);
  StatusLabel->move(40, 472);
  StatusLabel->setCursor(Qt::PointingHandCursor);
  StatusLabel->installEventFilter(this);
  SetStatusText("StatusLabel");

  SizeLabel = new QLabel(this);
  StyleGaugeLabel(*SizeLabel);
  SizeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SizeLabel->move(746, 472);
  SetSizeText("SizeLabel");
  SizeLabel->hide();

  WebBrowser = new Browser(this);
  WebBrowser->setGeometry(32, 32, 617, 417);
  WebBrowser->setAccessibleName(Translated("ClientForm", "Новости"));
  // A right click on the news opens the window's menu, as anywhere else on the window.
  WebBrowser->SetMenuOpener([this](const QPoint& global) { ShowWindowMenu(global); });

  WD_Timer = new QTimer(this);
  WD_Timer->setInterval(40);
  connect(WD_Timer, &QTimer::timeout, this, [this] { WD_TimerTimer(); });

  // A borderless window has no close box, and without a window manager (or with one that
  // leaves the key to the program) nothing else answers Alt+F4.
  auto* closeKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), this);
  connect(closeKey, &QShortcut::activated, this, [this] { ExitButtonClick(); });

  WindowMenu = new QMenu(this);
  WindowMenu->setTitle(Translated("ClientForm", "Меню"));
  WindowMenu->setAccessibleName(Translated("ClientForm", "Меню программы запуска"));
  // Pause and continue, in the menu only while a download runs or waits (put in and taken out
  // rather than hidden, so that screen readers do not count a hidden item).
  DownloadAction = new QAction(Translated("DownloadLimit", update::kPauseDownloadText), WindowMenu);
  connect(DownloadAction, &QAction::triggered, this, [this] {
    if (controller_ != nullptr) controller_->DownloadItemClick();
  });
  RepairAction = WindowMenu->addAction(Translated("RepairTexts", update::kRepairItemText));
  connect(RepairAction, &QAction::triggered, this, [this] {
    if (controller_ != nullptr) controller_->RepairItemClick();
  });
  // The speed limits, one of them checked: the player's choice, or the operator's default.
  LimitMenu = WindowMenu->addMenu(Translated("DownloadLimit", update::kDownloadLimitMenuText));
  auto* limits = new QActionGroup(LimitMenu);
  const auto addLimit = [this, limits](std::int64_t kib, const QString& text) {
    QAction* action = LimitMenu->addAction(text);
    action->setCheckable(true);
    action->setData(QVariant::fromValue<qint64>(kib));
    limits->addAction(action);
    connect(action, &QAction::triggered, this, [this, action] {
      if (controller_ != nullptr) controller_->SetDownloadLimit(action->data().toLongLong());
    });
    return action;
  };
  for (const update::DownloadLimitChoice& choice : update::kDownloadLimitChoices) {
    addLimit(choice.kibPerSecond, Translated("DownloadLimit", choice.text));
  }
  // The operator's own default, when the menu does not list it; in the menu only then.
  OtherLimitAction = addLimit(-1, QString());
  LimitMenu->removeAction(OtherLimitAction);
  // The items' states change with everything the launcher does: they are asked for anew each
  // time, never kept.
  connect(WindowMenu, &QMenu::aboutToShow, this, [this] {
    const update::RepairMenuItem item =
        controller_ != nullptr
            ? controller_->RepairItem()
            : update::RepairMenuItem{platform::Tr("RepairTexts", update::kRepairItemText), false};
    RepairAction->setText(QString::fromStdString(item.text));
    RepairAction->setEnabled(item.enabled);
    const update::DownloadMenuItem download =
        controller_ != nullptr ? controller_->DownloadItem() : update::DownloadMenuItem{};
    DownloadAction->setText(QString::fromStdString(download.text));
    DownloadAction->setEnabled(download.enabled);
    WindowMenu->removeAction(DownloadAction);
    if (download.visible) WindowMenu->insertAction(RepairAction, DownloadAction);
    const std::int64_t limit = controller_ != nullptr ? controller_->DownloadLimitKiB() : 0;
    bool listed = false;
    LimitMenu->removeAction(OtherLimitAction);
    for (QAction* action : LimitMenu->actions()) {
      const bool chosen = action->data().toLongLong() == limit;
      action->setChecked(chosen);
      listed = listed || chosen;
    }
    if (!listed) LimitMenu->addAction(OtherLimitAction);
    OtherLimitAction->setChecked(!listed);
    OtherLimitAction->setData(QVariant::fromValue<qint64>(limit));
    OtherLimitAction->setText(QString::fromStdString(update::DownloadLimitText(limit)));
  });
  // The Menu key, and Shift+F10 where the keyboard has none. Some window systems also turn the
  // Menu key into a context menu event of their own, which then finds the menu open already.
  for (const QKeySequence& key :
       {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
    auto* menuKey = new QShortcut(key, this);
    connect(menuKey, &QShortcut::activated, this, [this] {
      QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos());
      contextMenuEvent(&event);
    });
  }
}

void TClientForm::ShowWindowMenu(const QPoint& globalPosition) {
  if (WindowMenu->isVisible()) return;
  WindowMenu->popup(globalPosition);
}

void TClientForm::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  if (event->reason() == QContextMenuEvent::Mouse) {
    if (std::exchange(rightPressDragged_, false)) return;
    ShowWindowMenu(event->globalPos());
    return;
  }
  // From the keyboard: beside the control that has it, where the player is looking.
  const QWidget* focused = focusWidget();
  const QRect around = focused != nullptr && focused != this
                           ? QRect(focused->mapTo(this, QPoint()), focused->size())
                           : rect();
  ShowWindowMenu(mapToGlobal(around.center()));
}

void TClientForm::ShowSkin() {
  BcgImg->setPixmap(QPixmap::fromImage(LoadPicture(update::kBackgroundPicture)));
  // Transparent drawing: the label paints no background of its own, so where the picture
  // is transparent the window's colour shows.
  BcgImg->setAutoFillBackground(false);
  ShapeWindow(*this, update::kBackgroundPicture);
}

void TClientForm::CreateButtons() {
  PlayButton = new TImgBtn(this);
  PlayButton->SetAutoSize(true);
  PlayButton->move(660, 62);
  PlayButton->HoverImage = update::kPlayLook.hover;
  PlayButton->NormalImage = update::kPlayLook.normal;
  PlayButton->PressedImage = update::kPlayLook.pressed;
  PlayButton->OnClick = [this] {
    if (controller_ != nullptr) controller_->PlayButtonClick();
  };
  PlayButton->ErrorHandler = [this](const std::exception& error) { ShowButtonError(error); };
  PlayButton->SetHint(platform::Tr("ClientForm", "Начать играть"));
  PlayButton->setAccessibleName(Translated("LauncherView", update::kPlayLook.name));
  PlayButton->ShowNormal();
  PlayButton->show();
  // Return alone updates or plays: the player need not reach for the mouse first.
  PlayButton->setFocus(Qt::OtherFocusReason);

  ExitButton = new TImgBtn(this);
  ExitButton->SetAutoSize(true);
  ExitButton->move(660, 416);
  ExitButton->HoverImage = update::kExitLook.hover;
  ExitButton->NormalImage = update::kExitLook.normal;
  ExitButton->PressedImage = update::kExitLook.pressed;
  ExitButton->OnClick = [this] { ExitButtonClick(); };
  ExitButton->ErrorHandler = [this](const std::exception& error) { ShowButtonError(error); };
  ExitButton->SetHint(platform::Tr("LauncherView", update::kExitLook.hint));
  ExitButton->setAccessibleName(Translated("LauncherView", update::kExitLook.name));
  ExitButton->ShowNormal();
  ExitButton->show();
}

void TClientForm::ExitButtonClick() { RequestEnd(); }

bool TClientForm::focusNextPrevChild(bool next) {
  // The news area keeps the focus a click gives it, but Tab does not wander into its links:
  // the two buttons are what the keyboard is for. Two stops, so either way is the other one.
  if (PlayButton == nullptr || ExitButton == nullptr) return QWidget::focusNextPrevChild(next);
  TImgBtn* target = focusWidget() == PlayButton ? ExitButton : PlayButton;
  target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void TClientForm::closeEvent(QCloseEvent* event) {
  // The same end as the exit button's, so a running download or install is left the same way.
  ExitButtonClick();
  QWidget::closeEvent(event);
}

void TClientForm::RequestEnd() {
  endRequested_ = true;
  emit endRequested();
}

platform::NotificationTarget& TClientForm::Notifier() { return *notifier_; }

void TClientForm::ShowPlayButtonLook(const update::ButtonLook& look) {
  PlayButton->NormalImage = look.normal;
  PlayButton->HoverImage = look.hover;
  PlayButton->PressedImage = look.pressed;
  PlayButton->ShowNormal();
  PlayButton->SetHint(platform::Tr("LauncherView", look.hint));
  PlayButton->setAccessibleName(Translated("LauncherView", look.name));
}

void TClientForm::SetStatusText(const std::string& text) {
  StatusLabel->setText(QString::fromStdString(text));
  StatusLabel->adjustSize();
}

void TClientForm::SetSizeText(const std::string& text) {
  SizeLabel->setText(QString::fromStdString(text));
  SizeLabel->adjustSize();
  SizeLabel->move(kSizeLabelRight - SizeLabel->width(), SizeLabel->y());
}

void TClientForm::ShowSizeText(const std::string& text) {
  SizeLabel->show();
  SetSizeText(text);
}

void TClientForm::HideSizeText() { SizeLabel->hide(); }

void TClientForm::SetGaugeMaximum(std::int32_t maximum) { ProgressBar->SetMaxValue(maximum); }

void TClientForm::SetGaugeProgress(std::int32_t position) { ProgressBar->SetProgress(position); }

void TClientForm::Navigate(const std::string& address) { WebBrowser->Navigate(address); }

void TClientForm::AllowNewsHosts(const std::vector<std::string>& hosts) {
  WebBrowser->AllowNewsHosts(hosts);
}

void TClientForm::GameStarted() { WebBrowser->Sleep(); }
void TClientForm::InstallStarting() { WebBrowser->Hold(); }
void TClientForm::InstallEnded() { WebBrowser->Release(); }

void TClientForm::ShowMessage(const std::string& text) { platform::ShowMessage(text); }

void TClientForm::ShowInformation(const std::string& text) {
  platform::CurrentMessageBoxes().Show(platform::ApplicationTitle(), text,
                                       platform::MessageBoxIcon::Information);
}

void TClientForm::ShowErrorBox(const std::string& caption, const std::string& text) {
  platform::CurrentMessageBoxes().Show(caption, text, platform::MessageBoxIcon::Error);
}

void TClientForm::ShowGeneralError(const std::string& text) {
  platform::CurrentMessageBoxes().Show(platform::ApplicationTitle(), text,
                                       platform::MessageBoxIcon::Error);
}

void TClientForm::ShowButtonError(const std::exception& error) {
  ShowGeneralError(platform::ErrorMessageText(error.what()));
}

void TClientForm::Dispatch(const platform::Notification& message) {
  // Work events raised before this notification are shown first, so the size label is
  // already hidden when the download's report arrives.
  DrainProgress();
  if (controller_ != nullptr) controller_->Dispatch(message);
}

// Called on the download worker's thread when the relay's queue stops being empty: one queued
// call per batch, however many events the batch then gathers. The call goes by name and the
// events stay in the relay, behind its mutex, so nothing of ours travels through Qt's queue.
void TClientForm::ProgressArrived() {
  QMetaObject::invokeMethod(this, "DrainProgress", Qt::QueuedConnection);
}

void TClientForm::DrainProgress() {
  for (const ProgressRelay::Event& event : progressRelay_.Take()) {
    if (controller_ == nullptr) continue;
    switch (event.kind) {
      case ProgressRelay::Event::Begin:
        controller_->DownloaderWorkBegin(event.value);
        break;
      case ProgressRelay::Event::Work:
        controller_->DownloaderWork(event.value);
        break;
      case ProgressRelay::Event::End:
        controller_->DownloaderWorkEnd();
        break;
    }
  }
}

bool TClientForm::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
  const bool release = type == QEvent::MouseButtonRelease;
  if (!press && !release) return QWidget::eventFilter(watched, event);
  const auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint at = mouse->position().toPoint();

  if (watched == BcgImg) {
    // The right button opens the window's menu (contextMenuEvent) instead of starting a drag;
    // pressed during a drag it takes the new grab point, as every button does, and opens
    // nothing.
    if (press && mouse->button() == Qt::RightButton) {
      rightPressDragged_ = WD_Timer->isActive();
      if (!rightPressDragged_) return true;
    }
    if (press) {
      BcgImgMouseDown(mouse->button(), mouse->modifiers(), at.x(), at.y());
    } else {
      BcgImgMouseUp(mouse->button(), mouse->modifiers(), at.x(), at.y());
    }
    return true;
  }
  if (watched == StatusLabel && mouse->button() == Qt::LeftButton) {
    // A click is a left press and release on the label; the second press of a double-click
    // starts none.
    if (type == QEvent::MouseButtonPress) {
      statusLabelPressed_ = true;
    } else if (type == QEvent::MouseButtonDblClick) {
      statusLabelPressed_ = false;
    } else if (std::exchange(statusLabelPressed_, false) && StatusLabel->rect().contains(at) &&
               controller_ != nullptr) {
      controller_->StatusLabelClick();
    }
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace ui
