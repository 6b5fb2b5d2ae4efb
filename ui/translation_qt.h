#pragma once
// The window's language: the catalogue chosen by language= in veyrmoor.conf, compiled from
// translations/*.ts into the program's resources, installed for Qt and for the core's texts
// (platform::Tr).
#include <QLocale>
#include <QString>
#include <filesystem>
#include <string>

namespace ui {

// language= of veyrmoor.conf in programFolder; "ru" without the line, and also for a file the
// launcher will refuse (the controller then says why, in Russian, before it ends).
std::string ConfiguredLanguage(const std::filesystem::path& programFolder);

// Installs the catalogue of `language` ("ru", a language of update::Languages(), or "system":
// the first of the system's languages with a catalogue, else Russian), in place of the one
// installed before, and returns the language the window speaks. Russian is the texts' own
// language and needs none. The window sets its texts when it is made: install first.
QString InstallLanguage(const std::string& language, const QLocale& system = QLocale::system());

}  // namespace ui
