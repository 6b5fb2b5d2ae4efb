// The window's languages: every catalogue in translations/ complete and current with the code,
// and the window speaking the language veyrmoor.conf names.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/text/translate.h"
#include "support/launcher_sandbox.h"
#include "support/message_box_recorder.h"
#include "support/temp_dir.h"
#include "support/update_site.h"
#include "ui/gauge_qt.h"
#include "ui/img_btn_qt.h"
#include "ui/launcher_window_qt.h"
#include "ui/news/browser_qt.h"
#include "ui/picture_file_qt.h"
#include "ui/translation_qt.h"
#include "update/controller/format_size.h"
#include "update/controller/launcher_view.h"
#include "update/controller/repair_texts.h"
#include "update/controller/transfer_rate.h"

using namespace ui;

namespace {

const std::filesystem::path kSourceDir = VEYRMOOR_SOURCE_DIR;

struct Message {
  std::string context, source, translation, type;
};

std::vector<std::filesystem::path> Catalogues() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(kSourceDir / "translations")) {
    if (entry.path().extension() == ".ts") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The messages of a .ts file as lupdate writes it: a line break's CR is a <byte value="xd"/>.
std::vector<Message> ReadCatalogue(const std::filesystem::path& path) {
  QFile file(QString::fromStdString(path.string()));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
  QXmlStreamReader xml(&file);
  std::vector<Message> messages;
  std::string context;
  std::string* text = nullptr;  // what the characters read now belong to
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      const auto name = xml.name();
      if (name == u"name") {
        context.clear();
        text = &context;
      } else if (name == u"message") {
        messages.push_back({context, {}, {}, {}});
      } else if (name == u"source" && !messages.empty()) {
        text = &messages.back().source;
      } else if (name == u"translation" && !messages.empty()) {
        text = &messages.back().translation;
        messages.back().type = xml.attributes().value("type").toString().toStdString();
      } else if (name == u"byte" && text != nullptr) {
        *text += static_cast<char>(xml.attributes().value("value").mid(1).toInt(nullptr, 16));
      }
    } else if (xml.isCharacters() && text != nullptr) {
      *text += xml.text().toString().toStdString();
    } else if (xml.isEndElement() && xml.name() != u"byte") {
      text = nullptr;
    }
  }
  EXPECT_FALSE(xml.hasError()) << path << ": " << xml.errorString().toStdString();
  return messages;
}

// The numbered places of a text, in order of number: "%2 из %1" and "%1 of %2" have the same.
std::vector<std::string> Places(const std::string& text) {
  std::vector<std::string> places;
  static const QRegularExpression place("%[0-9]{1,2}");
  for (const auto& match : place.globalMatch(QString::fromStdString(text))) {
    places.push_back(match.captured().toStdString());
  }
  std::sort(places.begin(), places.end());
  return places;
}

TEST(Catalogues, EveryTextHasATranslationWithTheSamePlaces) {
  ASSERT_FALSE(Catalogues().empty());
  for (const std::filesystem::path& path : Catalogues()) {
    SCOPED_TRACE(path.filename().string());
    const std::vector<Message> messages = ReadCatalogue(path);
    EXPECT_FALSE(messages.empty());
    for (const Message& message : messages) {
      SCOPED_TRACE(message.context + ": " + message.source);
      // "unfinished" is a text not translated yet, "vanished" and "obsolete" one the code lost.
      EXPECT_EQ(message.type, "");
      EXPECT_NE(message.translation, "");
      EXPECT_EQ(Places(message.translation), Places(message.source));
      // A line break of the source stays a CR LF, as the boxes show it.
      EXPECT_EQ(message.translation.find('\n') == std::string::npos,
                message.source.find('\n') == std::string::npos);
    }
  }
}

// lupdate over the code, run on a copy of each catalogue, changes nothing: every text the code
// marks is in it, and no other.
TEST(Catalogues, HoldEveryTextOfTheCodeAndNoOther) {
  TempDir copies;
  for (const std::filesystem::path& path : Catalogues()) {
    SCOPED_TRACE(path.filename().string());
    const std::filesystem::path copy = copies / path.filename();
    std::filesystem::copy_file(path, copy);
    const std::string command = "'" + (kSourceDir / "scripts" / "update-translations").string() +
                                "' '" + copy.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto texts = [](const std::vector<Message>& messages) {
      std::set<std::string> keys;
      for (const Message& message : messages) keys.insert(message.context + ": " + message.source);
      return keys;
    };
    const std::set<std::string> code = texts(ReadCatalogue(copy));
    const std::set<std::string> catalogue = texts(ReadCatalogue(path));
    std::vector<std::string> missing, unused;
    std::set_difference(code.begin(), code.end(), catalogue.begin(), catalogue.end(),
                        std::back_inserter(missing));
    std::set_difference(catalogue.begin(), catalogue.end(), code.begin(), code.end(),
                        std::back_inserter(unused));
    EXPECT_EQ(missing, std::vector<std::string>{}) << "run scripts/update-translations";
    EXPECT_EQ(unused, std::vector<std::string>{}) << "run scripts/update-translations";
    EXPECT_TRUE(ReadFileBytes(copy) == ReadFileBytes(path)) << "run scripts/update-translations";
  }
}

class LanguageTest : public ::testing::Test {
 protected:
  ~LanguageTest() override { InstallLanguage("ru"); }

  UpdateSiteServer site_;
  LauncherSandbox sandbox_{site_.Host()};
  MessageBoxRecorder boxes_;
};

std::vector<std::string> LimitTexts(TClientForm& form) {
  std::vector<std::string> texts;
  for (QAction* action : form.LimitMenu->actions()) texts.push_back(action->text().toStdString());
  return texts;
}

// A start without the site's information, so that the controller's own texts show too.
TEST_F(LanguageTest, TheWindowAndTheControllerSpeakTheInstalledLanguage) {
  sandbox_.InstallSettings("0.83.0");
  // The demo skin's buttons drawn in English; its background has no words and stays one.
  std::filesystem::copy(kSourceDir / "demo" / "skin" / "en", sandbox_.Folder() / "Pictures" / "en");
  struct Case {
    std::string language;
    std::vector<std::string> texts;  // hint, names, menu, repair item, status, box
    std::vector<std::string> limits;
  };
  const Case cases[] = {
      {"en",
       {"Update the client", "Update", "Exit", "News", "Menu", "Launcher menu", "Speed limit",
        "Check game files (no connection to the server)", "Error loading data from the server",
        "A connection error occurred while the launcher was starting.\r\nTry restarting the "
        "launcher"},
       {"No limit", "1 MB/s", "2 MB/s", "5 MB/s", "10 MB/s"}},
      {"ru",
       {"Обновить клиент", "Обновить", "Выход", "Новости", "Меню", "Меню программы запуска",
        "Ограничение скорости", "Проверить файлы игры (нет связи с сервером)",
        "Ошибка загрузки данных с сервера",
        "Во время загрузки клиента возникла ошибка подключения.\r\nПопробуйте перезагрузить "
        "клиент"},
       {"Без ограничения", "1 МБ/с", "2 МБ/с", "5 МБ/с", "10 МБ/с"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    EXPECT_EQ(InstallLanguage(c.language).toStdString(), c.language);
    boxes_.Clear();
    LauncherWindow launcher;
    TClientForm& form = launcher.ClientForm;
    ASSERT_NE(form.PlayButton, nullptr);
    emit form.WindowMenu->aboutToShow();
    const std::string status = form.StatusLabel->text().toStdString();
    launcher.Controller.PlayButtonClick();
    const std::vector<std::string> texts = {form.PlayButton->Hint(),
                                            form.PlayButton->accessibleName().toStdString(),
                                            form.ExitButton->accessibleName().toStdString(),
                                            form.WebBrowser->accessibleName().toStdString(),
                                            form.WindowMenu->title().toStdString(),
                                            form.WindowMenu->accessibleName().toStdString(),
                                            form.LimitMenu->title().toStdString(),
                                            form.RepairAction->text().toStdString(),
                                            status,
                                            boxes_.Texts().empty() ? "" : boxes_.Texts().back()};
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(LimitTexts(form), c.limits);
    EXPECT_EQ(PictureInLanguage(update::kUpdateLook.normal),
              c.language == "en" ? "Pictures\\en\\ActU.png" : "Pictures\\ActU.png");
    EXPECT_EQ(PictureInLanguage(update::kBackgroundPicture), "Pictures\\bcg.png");
  }
}

// The status line and the size label share the gauge: the status grows to the right from its
// left edge, the size label to the left from its right edge. The longest texts either can hold
// at once (a download's or a check's, with the largest values) must not meet, and every status
// must stay inside the gauge.
TEST_F(LanguageTest, TheLongestTextsFitTheStatusLineBesideTheSizeLabel) {
  sandbox_.InstallSettings("0.83.0");
  constexpr double kMiB = 1024.0 * 1024.0;
  // 99.9 MiB/s, 98 h 59 min left: the widest speed and time left there are.
  const double speed = 99.9 * kMiB;
  const auto left = static_cast<std::int64_t>(speed * (98 * 3600 + 58 * 60 + 1));
  for (const char* language : {"ru", "en"}) {
    SCOPED_TRACE(language);
    InstallLanguage(language);
    LauncherWindow launcher;
    TClientForm& form = launcher.ClientForm;
    form.show();
    const std::string download =
        platform::Arg(platform::Tr("LauncherController", "%1 — %2"),
                      {platform::Arg(platform::Tr("LauncherController", "Загрузка обновления (%1)"),
                                     {"10.100.100"}),
                       update::RateText(speed, left)});
    update::RepairProgress repair;
    repair.phase = update::RepairProgress::Phase::kFetching;
    repair.filesDone = repair.filesTotal = 999999;
    std::string size;
    for (const std::int64_t bytes : {std::int64_t{1023} * 1024 * 1024 + 1023 * 1024,
                                     std::int64_t{99} * 1024 * 1024 * 1024 + 1}) {
      const std::string text = update::FormatSize(bytes) + " \\ " + update::FormatSize(bytes);
      if (text.size() > size.size()) size = text;
    }
    form.ShowSizeText(size);
    const QRect gauge = form.ProgressBar->geometry();
    for (const std::string& status : {download, update::RepairStatusText(repair)}) {
      SCOPED_TRACE(status);
      form.SetStatusText(status);
      const QRect shown = form.StatusLabel->geometry();
      EXPECT_LT(shown.right(), form.SizeLabel->geometry().left());
      EXPECT_TRUE(gauge.contains(shown)) << shown.right();
      EXPECT_TRUE(gauge.contains(form.SizeLabel->geometry()));
    }
  }
}

TEST_F(LanguageTest, TheSystemsLanguageWhenACatalogueHasItElseRussian) {
  const std::pair<const char*, const char*> cases[] = {
      {"en_GB", "en"}, {"en_US", "en"}, {"ru_RU", "ru"}, {"de_DE", "ru"}};
  for (const auto& [system, language] : cases) {
    SCOPED_TRACE(system);
    EXPECT_EQ(InstallLanguage("system", QLocale(system)).toStdString(), language);
    EXPECT_EQ(platform::Tr("LauncherView", "Выход"),
              language == std::string("en") ? "Exit" : "Выход");
  }
}

// language= of veyrmoor.conf beside the program; a file the launcher refuses leaves Russian.
TEST_F(LanguageTest, TheLanguageComesFromVeyrmoorConf) {
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "ru"},
      {"language=en\r\n", "en"},
      {"Language = System\n", "system"},
      {"language=en\nlanguage=en\n", "ru"},
      {"language=xx\n", "ru"},
  };
  for (const auto& [file, language] : cases) {
    SCOPED_TRACE(file != nullptr ? file : "no file");
    TempDir folder;
    if (file != nullptr) WriteFileBytes(folder / "veyrmoor.conf", file);
    EXPECT_EQ(ConfiguredLanguage(folder.Path()), language);
  }
}

}  // namespace
