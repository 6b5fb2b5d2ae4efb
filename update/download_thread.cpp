#include "update/download_thread.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <utility>

#include "platform/error_type_name.h"
#include "platform/paths.h"
#include "update/file_sink.h"
#include "update/worker_notifications.h"

namespace {

std::string ErrorText(const std::string& typeName, const std::string& message) {
  return "Class: " + typeName + "\r\n" + "Message: " + message;
}

// Fetches URL into FileName; returns the error text of a failure, nothing after a success.
// The sink is gone when this returns, so a failure has already removed its temporary file
// before the window hears of it.
std::optional<std::string> Fetch(const std::string& URL, const std::string& FileName,
                                 platform::HttpClient& HttpClient) {
  try {
    // The full path, so that a file error names the folder the player has to look at.
    FileSink sink(std::filesystem::absolute(platform::NativePath(FileName)));
    HttpClient.Get(URL, sink);
    sink.Commit();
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

void TDownloadThread::Run(const std::string& URL, const std::string& FileName,
                          platform::HttpClient& HttpClient, platform::NotificationTarget& target) {
  std::optional<std::string> errorText = Fetch(URL, FileName, HttpClient);
  // Done comes first also after a failure: the window starts the install on it either way,
  // and the error box follows.
  SendQuietly(target, WM_DOWNLOAD_DONE);
  if (errorText) SendQuietly(target, WM_DOWNLOAD_ERROR, std::move(*errorText));
}
