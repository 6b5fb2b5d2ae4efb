// ctest-labels: threaded
// The update pipeline through the window: presses of the play button, real downloads from a
// loopback update site, real patch archives installed by the worker, the registry store, and
// the boxes the player would see.
#include <gtest/gtest.h>

#include <QCursor>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/message_box.h"
#include "support/launcher_sandbox.h"
#include "support/message_box_recorder.h"
#include "support/mpq_fixture_storm.h"
#include "support/temp_dir.h"
#include "support/update_site.h"
#include "support/wait_qt.h"
#include "ui/gauge_qt.h"
#include "ui/img_btn_qt.h"
#include "ui/launcher_window_qt.h"
#include "update/site/site_address.h"
#include "update/workers/worker_notifications.h"

using namespace update;
using namespace ui;

namespace {

namespace fs = std::filesystem;
using Box = MessageBoxRecorder::Box;

const char kChain[] =
    "server=set realmlist logon.veyrmoor.test\r\nversion=0.85.0\r\n"
    "0.83.0=0.84.0\r\n0.84.0=0.85.0\r\n";
const char kConnectionMessage[] =
    "Во время загрузки клиента возникла ошибка подключения.\r\nПопробуйте перезагрузить клиент";

// A patch whose script writes one file into the client, named after its version.
std::string PatchBytes(const std::string& tag) {
  TempDir scratch;
  MakePatchArchive(scratch / "patch.mpq",
                   "[file]\r\nnotes.txt=%client%\\Veyrmoor Client\\notes_" + tag + ".txt\r\n",
                   {{"notes.txt", "notes of " + tag}});
  return ReadFileBytes(scratch / "patch.mpq");
}

// Made before main, while no other thread exists: StormLib as packaged here closes descriptor
// 0 whenever it fails to open a file (creating an archive first probes for an existing one),
// which must not hit a descriptor that a server or browser thread of a running test holds.
const std::string kPatch084 = PatchBytes("0_84_0");
const std::string kPatch085 = PatchBytes("0_85_0");

std::string Text(const QLabel* label) { return label->text().toStdString(); }

class UpdateFlowTest : public ::testing::Test {
 protected:
  void Start(const std::string& installed) {
    sandbox_.InstallSettings(installed);
    launcher_ = std::make_unique<LauncherWindow>();
    form_ = &launcher_->ClientForm;
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_));
  }
  void Click(QWidget* control) {
    const QPoint at = control->mapTo(form_, control->rect().center());
    QTest::mouseClick(form_->windowHandle(), Qt::LeftButton, {}, at);
  }
  bool Settled() {
    return WaitUntil([&] { return !launcher_->Workers.Busy(); });
  }
  fs::path Installed(const std::string& tag) const {
    return sandbox_.ClientFolder() / "Veyrmoor Client" / ("notes_" + tag + ".txt");
  }
  // A game that notes how it was started.
  fs::path InstallGame() const {
    const fs::path game = sandbox_.ClientFolder() / "Veyrmoor Client" / "launcher.exe";
    WriteFileBytes(game, "#!/bin/sh\necho \"$@\" > started.txt\npwd >> started.txt\n");
    fs::permissions(game, fs::perms::owner_all);
    return sandbox_.ClientFolder() / "Veyrmoor Client" / "started.txt";
  }

  UpdateSiteServer site_;
  LauncherSandbox sandbox_{site_.Host()};
  MessageBoxRecorder boxes_;
  std::unique_ptr<LauncherWindow> launcher_;
  TClientForm* form_ = nullptr;
};

TEST_F(UpdateFlowTest, WalksTheVersionChainOnePressPerStepAndThenStartsTheGame) {
  site_.Put("info.txt", kChain);
  // The first archive is held back until the status of the running download has been seen,
  // so a fast loopback transfer cannot overtake the check.
  std::atomic<bool> release{false};
  site_.Route("patch_0_84_0.mpq", [&](const httplib::Request&, httplib::Response& response) {
    for (int i = 0; i < 3000 && !release; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    response.set_content(kPatch084, "application/octet-stream");
  });
  site_.Put("patch_0_85_0.mpq", kPatch085);
  const fs::path started = InstallGame();
  Start("0.83.0");
  EXPECT_EQ(form_->PlayButton->Hint(), "Обновить клиент");

  Click(form_->PlayButton);
  EXPECT_EQ(Text(form_->StatusLabel), "Загрузка обновления (0.84.0)");
  release = true;
  ASSERT_TRUE(WaitUntil([&] { return sandbox_.StoredVersion() == "0.84.0"; }));
  ASSERT_TRUE(Settled());
  EXPECT_EQ(ReadFileBytes(Installed("0_84_0")), "notes of 0_84_0");
  EXPECT_EQ(ReadFileBytes(sandbox_.Folder() / "patches" / "patch_0_84_0.mpq"), kPatch084);
  EXPECT_EQ(launcher_->Controller.CurrentVersion, "0.84.0");
  EXPECT_EQ(launcher_->Controller.NextVersion, "0.85.0");
  EXPECT_EQ(Text(form_->StatusLabel), "Загрузка завершена");  // still behind: unchanged
  EXPECT_EQ(form_->PlayButton->Hint(), "Обновить клиент");
  EXPECT_TRUE(form_->SizeLabel->isHidden());

  Click(form_->PlayButton);
  ASSERT_TRUE(WaitUntil([&] { return sandbox_.StoredVersion() == "0.85.0"; }));
  ASSERT_TRUE(Settled());
  EXPECT_EQ(ReadFileBytes(Installed("0_85_0")), "notes of 0_85_0");
  EXPECT_EQ(Text(form_->StatusLabel), "Обновление успешно установлено");
  EXPECT_EQ(form_->PlayButton->Hint(), "Начать игру");
  EXPECT_EQ(launcher_->Controller.InstallError, 0);
  EXPECT_EQ(site_.RequestCount("patch_0_84_0.mpq"), 1);
  EXPECT_EQ(site_.RequestCount("patch_0_85_0.mpq"), 1);

  Click(form_->PlayButton);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(started) && fs::file_size(started) > 0; }));
  const std::string expectedFolder = (sandbox_.ClientFolder() / "Veyrmoor Client").string();
  EXPECT_EQ(ReadFileBytes(started), "-runonce\n" + expectedFolder + "\n");
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_EQ(site_.RequestCount("patch_0_85_0.mpq"), 1);
}

TEST_F(UpdateFlowTest, FailedStartStepTurnsEveryPressIntoTheConnectionMessage) {
  // The server information arrives and says the client is current, but the realm list
  // cannot be written: the start counts as failed all the same.
  site_.Put("info.txt", "server=set realmlist x\r\nversion=0.85.0\r\n");
  const fs::path started = InstallGame();
  fs::create_directory(sandbox_.RealmList());
  Start("0.85.0");
  // No box before the window: the status line says it.
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_EQ(Text(form_->StatusLabel), "Ошибка загрузки данных с сервера");
  EXPECT_EQ(form_->PlayButton->Hint(), "Начать игру");
  boxes_.Clear();

  Click(form_->PlayButton);
  EXPECT_EQ(
      boxes_.Boxes(),
      (std::vector<Box>{{"Veyrmoor Client", kConnectionMessage, platform::MessageBoxIcon::None}}));
  QTest::qWait(500);  // room for a game start that must not come
  EXPECT_FALSE(fs::exists(started));
  EXPECT_FALSE(launcher_->Workers.Busy());
}

TEST_F(UpdateFlowTest, PatchAlreadyOnDiskIsInstalledWithoutDownloading) {
  site_.Put("info.txt", kChain);
  site_.Put("update_0_84_0.html", "<html><body>0.84.0</body></html>");
  WriteFileBytes(sandbox_.Folder() / "patches" / "patch_0_84_0.mpq", kPatch084);
  Start("0.83.0");

  Click(form_->PlayButton);
  EXPECT_EQ(Text(form_->StatusLabel), "");  // no download to announce
  ASSERT_TRUE(WaitUntil([&] { return sandbox_.StoredVersion() == "0.84.0"; }));
  ASSERT_TRUE(Settled());
  EXPECT_EQ(ReadFileBytes(Installed("0_84_0")), "notes of 0_84_0");
  EXPECT_EQ(site_.RequestCount("patch_0_84_0.mpq"), 0);
  EXPECT_TRUE(WaitUntil([&] { return site_.RequestCount("update_0_84_0.html") == 1; }));
}

TEST_F(UpdateFlowTest, RefusedArchiveShowsTheErrorBoxWithTheManualAddressAndInstallsNothing) {
  struct Case {
    const char* name;
    UpdateSiteServer::Handler answer;
    const char* statusLine;
  };
  const Case cases[] = {
      {"404", [](const httplib::Request&, httplib::Response& r) { r.status = 404; },
       "HTTP/1.1 404 Not Found"},
      {"redirect",
       [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/elsewhere.mpq"); },
       "HTTP/1.1 302 Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateSiteServer site;
    LauncherSandbox sandbox(site.Host());
    site.Put("info.txt", kChain);
    site.Route("patch_0_84_0.mpq", c.answer);
    sandbox.InstallSettings("0.83.0");
    boxes_.Clear();
    LauncherWindow launcher;
    TClientForm& form = launcher.ClientForm;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {},
                      form.PlayButton->geometry().center());
    ASSERT_TRUE(WaitUntil([&] { return !boxes_.Boxes().empty(); }));
    ASSERT_TRUE(WaitUntil([&] { return !launcher.Workers.Busy(); }));

    const std::string address = "http:\\\\" + site.Host() + "\\Veyrmoor\\patch_0_84_0.mpq";
    EXPECT_EQ(boxes_.Boxes(),
              (std::vector<Box>{
                  {"Error",
                   "Во время загрузки патча, была обнаружена ошибка\r\nВы можете попробовать "
                   "скачать снова, или же скачать патч в ручную по этой ссылке:\r\n" +
                       address + "\r\nПодробная информация об ошибке:\r\n" +
                       "Class: HttpStatusError\r\nMessage: " + c.statusLine,
                   platform::MessageBoxIcon::Error}}));
    EXPECT_EQ(launcher.Controller.DownloadErrorText,
              std::string("Class: HttpStatusError\r\nMessage: ") + c.statusLine);
    // No install of a patch that was not downloaded: the status says the download failed.
    EXPECT_EQ(Text(form.StatusLabel), "Ошибка загруки патча");
    EXPECT_EQ(launcher.Controller.InstallError, 0);
    EXPECT_TRUE(form.SizeLabel->isHidden());
    EXPECT_TRUE(FileNamesIn(sandbox.Folder() / "patches").empty());
    const std::vector<std::string> requests = site.Requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/elsewhere.mpq"), 0);

    boxes_.Clear();
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {},
                      form.StatusLabel->geometry().center());
    // The label explains install errors, and no install ran.
    EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{"Ошибка не найдена (ok)"}));
  }
}

TEST_F(UpdateFlowTest, AnEmptyBodyDoesNotOpenAndIsRemovedSoTheNextPressDownloadsAgain) {
  site_.Put("info.txt", kChain);
  site_.Put("patch_0_84_0.mpq", "");
  Start("0.83.0");

  Click(form_->PlayButton);
  ASSERT_TRUE(WaitUntil([&] { return launcher_->Controller.InstallError != 0; }));
  ASSERT_TRUE(Settled());
  EXPECT_FALSE(std::filesystem::exists(sandbox_.Folder() / "patches" / "patch_0_84_0.mpq"));
  EXPECT_EQ(launcher_->Controller.InstallError, 2);
  EXPECT_EQ(sandbox_.StoredVersion(), "0.83.0");
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(UpdateFlowTest, StalledDownloadShowsItsProgressKeepsTheWindowUsableAndClosingDropsIt) {
  struct Case {
    const char* name;
    std::size_t announced;  // 0: a chunked body, whose total is unknown
    const char* sizeText;
    std::int32_t maximum;
    std::int32_t progress;
  };
  const Case cases[] = {
      {"announced length", 100000, "1.50 kB \\ 97.66 kB", 100000, 1536},
      {"chunked", 0, "1.50 kB \\ 0 B", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateSiteServer site;
    LauncherSandbox sandbox(site.Host());
    site.Put("info.txt", kChain);
    site.Stall("patch_0_84_0.mpq", c.announced, 1536);
    sandbox.InstallSettings("0.83.0");
    boxes_.Clear();
    auto launcher = std::make_unique<LauncherWindow>();
    TClientForm* form = &launcher->ClientForm;
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    auto click = [&](QWidget* control) {
      QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, control->geometry().center());
    };

    click(form->PlayButton);
    ASSERT_TRUE(WaitUntil([&] { return Text(form->SizeLabel) == c.sizeText; }));
    EXPECT_TRUE(form->SizeLabel->isVisible());
    EXPECT_EQ(form->SizeLabel->geometry().right() + 1, 746 + 70);
    EXPECT_EQ(form->ProgressBar->MaxValue(), c.maximum);
    EXPECT_EQ(form->ProgressBar->Progress(), c.progress);

    // Clicks: a second press is not taken while the download runs; the status label answers.
    click(form->PlayButton);
    click(form->StatusLabel);
    EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{"Ошибка не найдена (ok)"}));
    // Timers: the drag timer moves the window.
    const QPoint before = form->pos();
    form->BcgImgMouseDown(Qt::LeftButton, {}, 0, 0);
    QCursor::setPos(before + QPoint(30, 20));
    EXPECT_TRUE(WaitUntil([&] { return form->pos() == before + QPoint(30, 20); }));
    form->BcgImgMouseUp(Qt::LeftButton, {}, 0, 0);
    // Notifications from another thread.
    std::thread worker([&] { form->Notifier().Send({WM_INSTALL_ERROR, 0, 3, "art\\logo.png"}); });
    ASSERT_TRUE(WaitUntil([&] { return launcher->Controller.InstallError == 3; }));
    worker.join();
    EXPECT_EQ(launcher->Controller.ErrorDetail, "art\\logo.png");
    EXPECT_EQ(site.RequestCount("patch_0_84_0.mpq"), 1);

    launcher.reset();  // returns although the body never completes
    EXPECT_TRUE(FileNamesIn(sandbox.Folder() / "patches").empty());
  }
}

TEST_F(UpdateFlowTest, StatusLabelExplainsTheLastInstallError) {
  site_.Put("info.txt", kChain);
  Start("0.83.0");
  struct Case {
    std::intptr_t code;
    const char* detail;
    const char* explanation;
  };
  // Every code's text is in install_error_text_test.cpp; here the window shows the one for the
  // last error, and an empty box for a code without one.
  const Case cases[] = {
      {1, "File not found: patches\\patch_0_84_0.mpq",
       "Не найден файл установки (file not found: \"File not found: "
       "patches\\patch_0_84_0.mpq\")"},
      {6, "patches\\patch_0_84_0.mpq",
       "Подпись патча не прошла проверку (error num: 6; \"patches\\patch_0_84_0.mpq\")"},
      {7, "anything", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::thread worker([&] { form_->Notifier().Send({WM_INSTALL_ERROR, 0, c.code, c.detail}); });
    ASSERT_TRUE(WaitUntil([&] { return launcher_->Controller.InstallError == c.code; }));
    worker.join();
    EXPECT_EQ(Text(form_->StatusLabel), "Ошибка (нажмите для информации)");
    boxes_.Clear();
    Click(form_->StatusLabel);
    EXPECT_EQ(
        boxes_.Boxes(),
        (std::vector<Box>{{"Veyrmoor Client", c.explanation, platform::MessageBoxIcon::None}}));
  }
}

}  // namespace
