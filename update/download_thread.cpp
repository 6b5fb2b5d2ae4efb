#include "update/download_thread.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <typeinfo>
#include <utility>
#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#endif

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "update/file_sink.h"
#include "update/worker_notifications.h"

namespace {

// The name the player sees after "Class: ". The HTTP client names its own failures; every
// failure of the file layer is a FileError; anything else (an exhausted memory, a library's
// own exception) shows its C++ type, which is still more use in a support request than nothing.
std::string TypeNameOf(const std::exception& error) {
  if (const auto* http = dynamic_cast<const platform::HttpError*>(&error)) return http->TypeName();
  if (dynamic_cast<const platform::FileError*>(&error) != nullptr ||
      dynamic_cast<const std::filesystem::filesystem_error*>(&error) != nullptr) {
    return "FileError";
  }
  const char* name = typeid(error).name();
#if __has_include(<cxxabi.h>)
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  if (status == 0 && readable) return readable.get();
#endif
  return name;
}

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
    return ErrorText(TypeNameOf(error), error.what());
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
