#include "update/download/host_fetch.h"

#include "platform/log/log.h"
#include "platform/text/display_text.h"
#include "platform/text/error_type_name.h"
#include "platform/trust/signature.h"

namespace update {

namespace {

// Fetches URL into the sink, continuing its partial file when it holds one. A server that
// cannot continue it (416: the file is no longer that long; a 206 that does not fit) gets one
// more request, for the whole file; a server whose file changed sends the whole new one at once.
void FetchInto(const std::string& URL, FileSink& sink, platform::HttpClient& HttpClient) {
  const std::optional<platform::HttpResumeRequest> resume = sink.Resume();
  if (!resume) {
    HttpClient.Get(URL, sink);
    return;
  }
  try {
    HttpClient.Get(URL, sink, *resume);
    return;
  } catch (const RangeNotContinued&) {
  } catch (const platform::HttpError& error) {
    if (error.Status() != 416) throw;
  }
  sink.StartOver();
  HttpClient.Get(URL, sink);
}

std::string PassedOverText(const std::vector<std::string>& hosts,
                           const std::vector<bool>& passedOver) {
  std::string text;
  for (std::size_t h = 0; h < hosts.size(); ++h) {
    if (!passedOver[h]) continue;
    if (!text.empty()) text += ", ";
    text += platform::AddressForLog(hosts[h]);
  }
  return text.empty() ? "none" : text;
}

}  // namespace

std::string FetchErrorText(const std::string& typeName, const std::string& message) {
  return "Class: " + typeName + "\r\n" + "Message: " + message;
}

std::optional<std::string> FetchFromHosts(const std::vector<std::string>& hosts, FileSink& sink,
                                          platform::HttpClient& HttpClient,
                                          const std::function<void(FileSink&)>& commit,
                                          std::size_t first) {
  // Each host's failure, so that the player and support see every host that was tried, not
  // only the last one.
  std::string lastType;
  std::string lastMessage;
  std::string eachHost;
  const auto failed = [&](const std::string& host, const std::string& type,
                          const std::string& message) {
    lastType = type;
    lastMessage = message;
    eachHost += "\r\n" + platform::AddressForLog(host) + ": " + type + ": " + message;
  };
  // Hosts that sent bytes which failed the hash: none of them is asked again in this fetch.
  std::vector<bool> passedOver(hosts.size(), false);
  // After a joined part failed the hash, the update site is asked once more, for the whole file:
  // a hostile mirror's bytes under the site's own validator would otherwise poison every part
  // the site continues.
  bool siteAgain = false;
  bool siteAskedWhole = false;
  std::vector<std::size_t> order;
  if (first < hosts.size()) order.push_back(first);
  for (std::size_t h = 0; h < hosts.size(); ++h) {
    if (h != first) order.push_back(h);
  }
  std::size_t next = 0;
  std::optional<std::size_t> current;
  for (;;) {
    std::size_t i = 0;
    if (siteAgain) {
      siteAgain = false;
      i = 0;
    } else {
      while (next < order.size() && passedOver[order[next]]) ++next;
      if (next == order.size()) break;
      i = order[next++];
    }
    if (current && *current != i) sink.ContinueOn(hosts[i]);
    current = i;
    if (i == 0 && !sink.Resume()) siteAskedWhole = true;
    try {
      FetchInto(hosts[i], sink, HttpClient);
      commit(sink);
      // Which host the player's file came from, when there was more than one to ask.
      if (hosts.size() > 1) {
        std::string from;
        for (const std::string& sender : sink.Senders()) {
          from += (from.empty() ? "" : ", ") + platform::AddressForLog(sender);
        }
        platform::LogInfo("download: " + platform::DisplayPath(sink.Target()) + " served by " +
                          platform::AddressForLog(hosts[i]) +
                          (sink.Senders().size() > 1 ? " (its bytes from " + from + ")" : ""));
      }
      return std::nullopt;
    } catch (const platform::FileError&) {
      // The disk failed, not the line: a partial file would only take the room the player
      // has to make, and no other host can help.
      sink.Discard();
      throw;
    } catch (const platform::SignatureError& error) {
      // Bytes that are not the file. Which host sent the wrong ones cannot be told when two
      // did, so every host that sent any of them is passed over, none of the bytes is kept, and
      // the next host starts from the first byte; the update site, when it only continued
      // another's part, gets one more chance with the whole file.
      const bool joined = sink.Continued() || sink.Senders().size() > 1;
      for (const std::string& sender : sink.Senders()) {
        for (std::size_t h = 0; h < hosts.size(); ++h) {
          if (hosts[h] == sender) passedOver[h] = true;
        }
      }
      passedOver[i] = true;
      if (joined && !siteAskedWhole) {
        passedOver[0] = false;
        siteAgain = true;
      }
      platform::LogWarning("download: bytes of " + platform::AddressForLog(hosts[i]) +
                           (joined ? " joined to an earlier part" : "") +
                           " failed the check; passed over: " + PassedOverText(hosts, passedOver));
      sink.StartOver();
      failed(hosts[i], platform::ErrorTypeName(error), error.what());
    } catch (const RangeNotContinued& error) {
      // A host that answers a plain request with a part of the file: its bytes do not fit.
      sink.StartOver();
      failed(hosts[i], platform::HttpErrorTypes::kNetwork, error.what());
    } catch (const platform::HttpError& error) {
      // Closing the launcher ends the transfer, not just this host's part of it.
      if (error.TypeName() == platform::HttpErrorTypes::kAborted) throw;
      failed(hosts[i], error.TypeName(), error.what());
    }
  }
  if (hosts.size() < 2) return FetchErrorText(lastType, lastMessage);
  return FetchErrorText(lastType, "no host served the file:" + eachHost);
}

std::optional<std::string> FetchVerifiedFile(const std::vector<std::string>& hosts,
                                             const std::filesystem::path& target,
                                             const std::filesystem::path& workStem,
                                             const PatchDigest& digest, const std::string& name,
                                             platform::HttpClient& HttpClient, bool keepPart) {
  ValidatingSink sink(target, hosts.front(), digest, name, workStem);
  std::optional<std::string> error =
      FetchFromHosts(hosts, sink, HttpClient, [](FileSink& done) { done.Commit(); });
  if (error) {
    if (keepPart) {
      sink.KeepFor(hosts.front());
    } else {
      sink.Discard();
    }
  }
  return error;
}

}  // namespace update
