#pragma once
// A bare TCP server on 127.0.0.1 that answers each request with bytes the test writes by
// hand, for what a real HTTP server will not send: an odd status line, a body that breaks off,
// a body that stalls. It also keeps each request head exactly as it arrived.
// Connections are served one after another on the server's own thread.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class ScriptedConnection {
 public:
  explicit ScriptedConnection(int socket, const std::atomic<bool>& stopping)
      : socket_(socket), stopping_(stopping) {}
  // Sends bytes as they are; a client that has gone away is not an error here.
  void Send(std::string_view bytes);
  // Keeps the connection open, sending nothing, until the client closes it or the server stops.
  void HoldUntilClientCloses();
  // Sends bytes a few at a time, `count` every `interval`, until all are sent, the client
  // closes the connection or the server stops: a server that is slow but never silent.
  void Trickle(std::string_view bytes, std::size_t count, std::chrono::milliseconds interval);

 private:
  int socket_;
  const std::atomic<bool>& stopping_;
};

class ScriptedHttpServer {
 public:
  // Called for each request with its head (request line and headers up to the blank line).
  // The connection is closed when the responder returns.
  using Responder = std::function<void(const std::string& head, ScriptedConnection&)>;

  explicit ScriptedHttpServer(Responder responder);
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  int Port() const { return port_; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Url(const std::string& path) const { return "http://" + Host() + path; }
  std::vector<std::string> RequestHeads() const;

  // A whole response: status line, the given header lines, an empty line, the body.
  static std::string Response(std::string_view statusLine, const std::vector<std::string>& headers,
                              std::string_view body);

 private:
  void Serve();
  void ServeConnection(int socket);

  Responder responder_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

// A loopback port on which nothing listens: connecting to it is refused. The port is bound
// (not listening) for the object's lifetime, so no other test can take it meanwhile.
class RefusingLoopbackPort {
 public:
  RefusingLoopbackPort();
  ~RefusingLoopbackPort();
  RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
  RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;
  int Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int socket_ = -1;
  int port_ = 0;
};
