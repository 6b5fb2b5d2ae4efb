#pragma once
// The news area's own page for a news page that cannot be fetched (no connection, or the site
// answers with an error status): the operator's offline picture when the skin has one
// (Pictures\news_offline.png), or a plain line of text in the skin's colours. Both views show
// it in place of whatever the engine would have made of the failure. The page runs no script
// and loads nothing: the picture comes inline.
#include <string>

namespace ui {

struct OfflineLook {
  std::string text;        // what the page says, already in the window's language (UTF-8)
  std::string background;  // "#rrggbb"
  std::string foreground;  // "#rrggbb"
};

// The page's HTML. pictureSource: the address the view loads the picture from (a data: URL in
// the news program, a name of its own in the rich-text view), empty for the text alone.
std::string OfflinePageHtml(const OfflineLook& look, const std::string& pictureSource);

// Whether colour is "#rrggbb" (a colour from the command line goes into a style sheet).
bool IsPlainColour(const std::string& colour);

}  // namespace ui
