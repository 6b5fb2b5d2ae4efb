#include "platform/error_type_name.h"
#include "platform/http.h"
#include "platform/message_box.h"
#include "platform/signature_fetch.h"
#include "update/server_info.h"

namespace {

std::string ServerDataMessage(const std::string& typeName, const std::string& message) {
  return "Ошибка загрузки данных с сервера.\r\nSystem information:\r\nType: " + typeName + "\r\n" +
         "Message: " + message;
}

}  // namespace

void FetchServerInfo(platform::HttpClient& IdHttp, const std::string& url,
                     const std::string& clientPath, ServerInfoList& ServerInfo,
                     bool& ConnectionFailed, const std::optional<platform::PublicKey>& updateKey) {
  ServerInfo = ServerInfoList();
  try {
    platform::MemorySink buffer;
    IdHttp.Get(url, buffer);
    // Checked before a single line is taken: the file names the game server and the patches,
    // so an unsigned one must steer neither the realm list nor the version chain.
    if (updateKey) {
      platform::VerifyBytes(buffer.Data(), platform::FetchSignature(IdHttp, url, "info.txt"),
                            *updateKey, "info.txt");
    }
    ServerInfo.Load(buffer.Data());
    WriteRealmList(ServerInfo, clientPath);
  } catch (const std::exception& error) {
    // Start-up goes on: the player can still read the news, and the play button tells them
    // again that the server could not be reached.
    platform::ShowMessage(ServerDataMessage(platform::ErrorTypeName(error), error.what()));
    ConnectionFailed = true;
  }
}
