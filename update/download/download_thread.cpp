#include "update/download/download_thread.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/files/atomic_file.h"
#include "platform/files/paths.h"
#include "platform/log/log.h"
#include "platform/text/error_type_name.h"
#include "platform/trust/signature_fetch.h"
#include "update/download/file_sink.h"
#include "update/download/patch_manifest.h"
#include "update/workers/worker_notifications.h"

namespace {

std::string ErrorText(const std::string& typeName, const std::string& message) {
  return "Class: " + typeName + "\r\n" + "Message: " + message;
}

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

// Fetches the job's file; returns the error text of a failure, nothing after a success. The
// sink is gone when this returns, so a failure has already kept or removed its partial file
// before the window hears of it.
std::optional<std::string> Fetch(const DownloadJob& job, platform::HttpClient& HttpClient) {
  const std::string& URL = job.url;
  try {
    // With a key: checked against the size and hash the signed info.txt gives, or, on a site
    // that gives none, by the patch's own signature.
    const std::optional<PatchDigest> digest =
        job.updateKeys ? job.manifest.Digest() : std::optional<PatchDigest>();
    // The small signature comes first: a site that has none, or a signature that can be seen
    // to be wrong without the archive, is told before a large archive has been fetched for
    // nothing.
    std::optional<std::string> signature;
    platform::LogInfo("download " + platform::AddressForLog(URL) + " to " + job.fileName +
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
    // The full path, so that a file error names the folder the player has to look at. With a
    // digest, bytes past the size never reach the disk and a wrong file is never renamed into
    // place.
    const std::filesystem::path target =
        std::filesystem::absolute(platform::NativePath(job.fileName));
    std::unique_ptr<FileSink> sink;
    if (digest) {
      sink = std::make_unique<ValidatingSink>(target, URL, *digest, FileNameIn(URL));
    } else {
      sink = std::make_unique<FileSink>(target, URL);
    }
    try {
      FetchInto(URL, *sink, HttpClient);
      if (signature) {
        CommitWithSignature(*sink, *signature);
      } else {
        sink->Commit();
      }
    } catch (const platform::FileError&) {
      // The disk failed, not the line: a partial file would only take the room the player
      // has to make.
      sink->Discard();
      throw;
    } catch (const platform::SignatureError&) {
      // A body that is not the patch must not be continued by the next attempt.
      sink->Discard();
      throw;
    }
    return std::nullopt;
  } catch (const std::exception& error) {
    return ErrorText(platform::ErrorTypeName(error), error.what());
  } catch (...) {
    return ErrorText("Exception", "unknown error");
  }
}

// The worker's thread has nobody above it to hand a failure to; an exception leaving it would
// end the whole launcher, so a send that fails is dropped like a send to a closed window.
void SendQuietly(platform::NotificationTarget& target, unsigned number, std::string text = {}) {
  try {
    platform::Notification notification;
    notification.number = number;
    notification.text = std::move(text);
    target.Send(notification);
  } catch (...) {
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
  SendQuietly(target, WM_DOWNLOAD_DONE);
  if (errorText) SendQuietly(target, WM_DOWNLOAD_ERROR, std::move(*errorText));
}
