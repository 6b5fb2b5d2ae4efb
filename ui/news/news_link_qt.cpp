/*
 * Turns Qt addresses into encoded text for DecideLink, then acts on or returns its verdict.
 */
#include "ui/news/news_link_qt.h"

#include <QDesktopServices>

namespace ui {

void OpenInSystemBrowser(const QUrl& link) {
  // Refuse comes back when ParseWebAddress cannot read the link, as with a file: address.
  if (DecideLink("", link.toString(QUrl::FullyEncoded).toStdString()) == LinkAction::Refuse) {
    return;
  }
  QDesktopServices::openUrl(link);
}

LinkAction DecideNewsLink(const QUrl& site, const QUrl& link) {
  return DecideLink(site.toString(QUrl::FullyEncoded).toStdString(),
                    link.toString(QUrl::FullyEncoded).toStdString());
}

}  // namespace ui
