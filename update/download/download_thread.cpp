#include "update/download/download_thread.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/files/paths.h"
#include "platform/log/log.h"
#include "platform/text/display_text.h"
#include "platform/text/error_type_name.h"
#include "platform/trust/signature_fetch.h"
#include "update/download/file_sink.h"
#include "update/download/host_fetch.h"
#include "update/download/patch_manifest.h"
#include "update/workers/worker_notifications.h"

namespace update {

namespace {

// The last part of an address: "patch_0_84_0.mpq".
std::string FileNameIn(const std::string& URL) { return URL.substr(URL.rfind('/') + 1); }

// Puts the archive and its signature in place together. The signature is on disk in full
// before the archive is renamed, so only the last rename can still fail; the archive then
// goes again, as an archive without its signature would only be refused at the install.
void CommitWithSignature(FileSink& sink, const std::string& signature) {
  std::filesystem::path signaturePath = sink.Target();
  signaturePath += ".minisig";
  platform::AtomicFileWriter signatureFile(signaturePath);
  signatureFile.Write(signature.data(), signature.size());
  sink.Commit();
  try {
    signatureFile.Commit();
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(sink.Target(), ignored);
    throw;
  }
}

// While it lives, the client's work events read as one download however many hosts it takes:
// the first body's begin, then counts (a body that continues the file counts on from where it
// stands), and one end at the last. A later body begins anew only when its length differs.
class OneReading : public platform::HttpWorkEvents {
 public:
  explicit OneReading(platform::HttpClient& client) : client_(client), outer_(client.WorkEvents()) {
    if (outer_ != nullptr) client_.SetWorkEvents(this);
  }
  ~OneReading() override {
    if (outer_ == nullptr) return;
    client_.SetWorkEvents(outer_);
    if (began_) {
      try {
        outer_->WorkEnd();
      } catch (...) {
      }
    }
  }
  OneReading(const OneReading&) = delete;
  OneReading& operator=(const OneReading&) = delete;

  void WorkBegin(std::int64_t total) override {
    // A host that does not announce the length leaves the one already known.
    if (began_ && (total == total_ || total == 0)) return;
    began_ = true;
    total_ = total;
    outer_->WorkBegin(total);
  }
  void Work(std::int64_t count) override { outer_->Work(count); }
  void WorkEnd() override {}
  void WorkTick() override { outer_->WorkTick(); }

 private:
  platform::HttpClient& client_;
  platform::HttpWorkEvents* outer_;
  bool began_ = false;
  std::int64_t total_ = 0;
};

// Fetches the job's file from the update site, then from each mirror in turn; returns the error
// text of the last host's failure when none served it, nothing after a success. The sink is
// gone when this returns, so a failure has already kept or removed its partial file before the
// window hears of it.
std::optional<std::string> Fetch(const DownloadJob& job, platform::HttpClient& HttpClient) {
  const std::string& URL = job.url;
  try {
    // Checked against the size and hash info.txt gives whenever it gives them: with a key the
    // signed info.txt vouches for the patch, without one they still catch a damaged or wrong
    // file (and let a download continue on another host). With a key and no such lines the
    // patch's own signature vouches for it.
    const std::optional<PatchDigest> digest = job.manifest.Digest();
    // The small signature comes first, and from the update site: a site that has none, or a
    // signature that can be seen to be wrong without the archive, is told before a large
    // archive has been fetched for nothing.
    std::optional<std::string> signature;
    platform::LogInfo(
        "download " + platform::AddressForLog(URL) + " to " +
        platform::DisplayPath(std::filesystem::absolute(platform::NativePath(job.fileName))) +
        ", checked by " +
        (digest           ? "size and SHA-256"
         : job.updateKeys ? "signature"
                          : "nothing (no key)"));
    if (job.updateKeys && !digest) {
      signature = platform::FetchSignature(HttpClient, URL, FileNameIn(URL));
      platform::RequireSignedFile(
          platform::VerifyTrustedComment(*signature, job.updateKeys, FileNameIn(URL)),
          FileNameIn(URL), FileNameIn(URL));
      platform::LogInfo("signature of " + FileNameIn(URL) + ": key and trusted comment accepted");
    }
    HttpClient.SetStallSeconds(job.stallSeconds);
    std::vector<std::string> hosts{URL};
    hosts.insert(hosts.end(), job.mirrorUrls.begin(), job.mirrorUrls.end());
    // The full path, so that a file error names the folder the player has to look at. With a
    // digest, bytes past the size never reach the disk and a wrong file is never renamed into
    // place.
    const std::filesystem::path target =
        std::filesystem::absolute(platform::NativePath(job.fileName));
    // A part that one of these hosts was sending (the player paused, closed the launcher or
    // lost the line) is continued from that host first, with a range.
    std::size_t first = 0;
    if (const std::optional<std::string> from = PartialFileAddress(target)) {
      for (std::size_t h = 0; h < hosts.size(); ++h) {
        if (hosts[h] == *from) first = h;
      }
    }
    if (first != 0) {
      platform::LogInfo("download: continuing the part from " +
                        platform::AddressForLog(hosts[first]));
    }
    std::unique_ptr<FileSink> sinkOwner;
    if (digest) {
      sinkOwner = std::make_unique<ValidatingSink>(target, hosts[first], *digest, FileNameIn(URL));
    } else {
      sinkOwner = std::make_unique<FileSink>(target, hosts[first]);
    }
    FileSink& sink = *sinkOwner;
    OneReading reading(HttpClient);
    std::optional<std::string> lastError = FetchFromHosts(
        hosts, sink, HttpClient,
        [&signature](FileSink& done) {
          if (signature) {
            CommitWithSignature(done, *signature);
          } else {
            done.Commit();
          }
        },
        first);
    if (lastError) sink.KeepFor(URL);
    return lastError;
  } catch (const std::exception& error) {
    return FetchErrorText(platform::ErrorTypeName(error), error.what());
  } catch (...) {
    return FetchErrorText("Exception", "unknown error");
  }
}

}  // namespace

void TDownloadThread::Run(const DownloadJob& job, platform::HttpClient& HttpClient,
                          platform::NotificationTarget& target) {
  std::optional<std::string> errorText = Fetch(job, HttpClient);
  platform::Log(errorText ? platform::LogLevel::Error : platform::LogLevel::Info,
                "download " + platform::AddressForLog(job.url) +
                    (errorText ? " failed: " + *errorText : " done"));
  // Done comes first also after a failure: the window starts the install on it either way,
  // and the error box follows.
  platform::SendQuietly(target, WM_DOWNLOAD_DONE);
  if (errorText) platform::SendQuietly(target, WM_DOWNLOAD_ERROR, std::move(*errorText));
}

}  // namespace update
