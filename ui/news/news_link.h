#pragma once
// What a click on a link of the news page does, for both news views. The news page is not
// signed and may have been changed on its way, so the launcher follows plain web links only:
// a page of the update site stays in the news area, a page of any other site goes to the
// player's own browser (whose address bar says whose page it is, which the news area does
// not), and every other kind of address is refused: files, shares, programs' own schemes,
// scripts and inline data. On Windows, handing those to the system starts programs.
//
// Standard C++, so the launcher and the news program decide by the same rule and it can be
// tried case by case without a window.
#include <string>
#include <string_view>
#include <vector>

namespace ui {

enum class LinkAction { OpenInNewsArea, OpenInBrowser, Refuse };

// site: the address of a page the launcher itself showed in the news area; the folder it lies
// in is the update site's ("http://example.net/Veyrmoor/News.html" gives
// "http://example.net/Veyrmoor/"). link: an absolute address in its encoded form, as a
// browser engine hands it over (nothing beyond printable ASCII).
//
// A link goes to the news area only when scheme, host and port are the site's and its path
// lies inside the site's folder without "." or ".." steps (written plainly or encoded) and
// without encoded slashes; an address that cannot be read without doubt is refused.
LinkAction DecideLink(std::string_view site, std::string_view link);

// Whether the news page may load resource (a picture, script, style sheet, font, frame,
// WebSocket, fetch...) inside the news area: only from the update site's own scheme, host and
// port, or from a host the operator named (veyrmoor.conf's news_host=). A named host is either
// "host", which allows it over http and https at their own ports 80 and 443, or
// "scheme://host[:port]", which allows exactly that. A WebSocket counts as the web scheme it
// upgrades from (ws as http, wss as https). Nothing else loads: other sites' pictures and
// scripts would follow the player into the launcher, and they answer to nobody the launcher
// trusts.
bool ResourceAllowed(std::string_view site, const std::vector<std::string>& newsHosts,
                     std::string_view resource);

}  // namespace ui
