/*
 * Builds the offline page as a single HTML string. The text and the picture address go through
 * Escaped, while the colours are inserted as they are, in the style sheet and in quoted
 * attributes, and so must first pass IsPlainColour.
 */
#include "ui/news/offline_page.h"

#include <cctype>

namespace ui {

namespace {

// Only the input is scanned, so the ampersands of the entities added here are not escaped a second
// time. UTF-8 letters pass through whole, as none of their bytes equals a handled character.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

bool IsPlainColour(const std::string& colour) {
  if (colour.size() != 7 || colour[0] != '#') return false;
  for (std::size_t i = 1; i < colour.size(); ++i) {
    // std::isxdigit is undefined for negative values, which a plain char may hold for non-ASCII
    // bytes.
    if (std::isxdigit(static_cast<unsigned char>(colour[i])) == 0) return false;
  }
  return true;
}

std::string OfflinePageHtml(const OfflineLook& look, const std::string& pictureSource) {
  // Each colour falls back on its own: "red" as background gives #202020 and leaves a valid
  // foreground in use.
  const std::string background = IsPlainColour(look.background) ? look.background : "#202020";
  const std::string foreground = IsPlainColour(look.foreground) ? look.foreground : "#f0f0f0";
  // The text stays in the page even under the picture: it is what a screen reader reads.
  std::string html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + Escaped(look.text) +
      "</title><style>html,body{margin:0;height:100%;overflow:hidden;background:" + background +
      ";color:" + foreground +
      ";font-family:sans-serif;}"
      "p{margin:0;padding:40px 24px;text-align:center;font-size:16px;}"
      "img{display:block;width:100%;height:100%;object-fit:contain;}</style></head>"
      "<body bgcolor=\"" +
      background + "\" text=\"" + foreground + "\" id=\"veyrmoor-offline\">";
  if (!pictureSource.empty()) {
    html += "<img src=\"" + Escaped(pictureSource) + "\" alt=\"" + Escaped(look.text) + "\">";
  } else {
    html += "<p align=\"center\">" + Escaped(look.text) + "</p>";
  }
  return html + "</body></html>";
}

}  // namespace ui
