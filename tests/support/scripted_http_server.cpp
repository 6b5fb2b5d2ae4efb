// What the scripted server does alike on every system; the sockets are in the _posix and
// _win32 files.
#include "support/scripted_http_server.h"

std::vector<std::string> ScriptedHttpServer::RequestHeads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

std::string ScriptedHttpServer::Response(std::string_view statusLine,
                                         const std::vector<std::string>& headers,
                                         std::string_view body) {
  std::string response(statusLine);
  response += "\r\n";
  for (const std::string& header : headers) response += header + "\r\n";
  response += "\r\n";
  response += body;
  return response;
}
