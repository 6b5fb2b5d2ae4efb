#pragma once
// The news views' way out to the player's browser, and the link rule for Qt's addresses.
#include <QUrl>
#include <functional>

#include "ui/news/news_link.h"

namespace ui {

// Where a view sends the links that go to the player's browser. The system's browser unless a
// test watches instead.
using LinkOpener = std::function<void(const QUrl& link)>;

// Hands an http or https address to the system's browser and refuses every other one itself:
// on Windows the system would run a file or the program behind any other scheme.
void OpenInSystemBrowser(const QUrl& link);

// DecideLink for a site page and a link as Qt holds them.
LinkAction DecideNewsLink(const QUrl& site, const QUrl& link);

}  // namespace ui
