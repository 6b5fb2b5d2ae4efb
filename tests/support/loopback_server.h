#pragma once
// A real HTTP server on 127.0.0.1 (cpp-httplib) on a free port, running on its own thread for
// the lifetime of the object. Register handlers on Server() before or after Start().
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

class LoopbackServer {
 public:
  LoopbackServer() = default;
  ~LoopbackServer() { Stop(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& Server() { return server_; }

  void Start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Debian's cpp-httplib has no wait_until_ready(); the socket is already bound, so
    // listening starts at once.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void Stop() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  int Port() const { return port_; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Url(const std::string& path) const { return "http://" + Host() + path; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};
