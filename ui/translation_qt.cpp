#include "ui/translation_qt.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

#include "platform/log/log.h"
#include "platform/text/translate.h"
#include "ui/picture_file_qt.h"
#include "update/settings/launcher_config.h"

namespace ui {

namespace {

// The catalogues lie in the resources under this folder, as veyrmoor_<language>.qm.
constexpr char kCatalogueFolder[] = ":/i18n";

// The catalogue installed now, if any.
QTranslator* installed = nullptr;

}  // namespace

std::string ConfiguredLanguage(const std::filesystem::path& programFolder) {
  try {
    return update::LoadLauncherConfig(programFolder, update::BuiltInConfig()).language;
  } catch (const update::ConfigError&) {
    return "ru";
  }
}

QString InstallLanguage(const std::string& language, const QLocale& system) {
  if (installed != nullptr) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
    installed = nullptr;
  }
  platform::SetTranslator(nullptr);
  auto translator = std::make_unique<QTranslator>();
  bool loaded = false;
  if (language == "system") {
    // The system's languages in the player's order; Russian, the texts' own, has no catalogue
    // and so is what a system without any of them gets.
    loaded = translator->load(system, "veyrmoor", "_", kCatalogueFolder);
  } else if (language != "ru") {
    loaded = translator->load(QString::fromStdString("veyrmoor_" + language), kCatalogueFolder);
  }
  if (!loaded) {
    SetPictureLanguage("ru");
    platform::LogInfo("language: ru (" + language + " asked)");
    return "ru";
  }
  installed = translator.release();
  QCoreApplication::installTranslator(installed);
  // The core's texts are looked up in the same catalogue, under the contexts they were marked
  // with.
  platform::SetTranslator([](const char* context, const char* source) {
    return QCoreApplication::translate(context, source).toStdString();
  });
  // The catalogue's own name says its language ("veyrmoor_en.qm"), as language= writes it.
  const QString chosen =
      QFileInfo(installed->filePath()).completeBaseName().mid(QString("veyrmoor_").size());
  SetPictureLanguage(chosen.toStdString());
  platform::LogInfo("language: " + chosen.toStdString() + " (" + language + " asked)");
  return chosen;
}

}  // namespace ui
