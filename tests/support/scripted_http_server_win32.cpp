// The scripted server over Winsock: the same server as on Linux, for the Windows tests under
// Wine (and on Windows). A SOCKET is kept in the header's int: Windows hands out small
// handle values, which fit.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "support/scripted_http_server.h"

namespace {

constexpr int kPollMilliseconds = 20;

[[noreturn]] void ThrowSocketError(const char* what) {
  throw std::system_error(WSAGetLastError(), std::system_category(), what);
}

// Winsock is started once for the program; it stays up until the program ends.
void StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("Winsock could not be started");
}

SOCKET Handle(int socket) { return static_cast<SOCKET>(socket); }

class Socket {
 public:
  explicit Socket(SOCKET handle) : handle_(handle) {}
  ~Socket() {
    if (handle_ != INVALID_SOCKET) ::closesocket(handle_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET Get() const { return handle_; }
  int Release() { return static_cast<int>(std::exchange(handle_, INVALID_SOCKET)); }

 private:
  SOCKET handle_;
};

// Binds a fresh socket to 127.0.0.1 on a port the system picks; returns it and the port.
Socket BoundLoopbackSocket(int& port) {
  StartWinsock();
  Socket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (socket.Get() == INVALID_SOCKET) ThrowSocketError("socket");
  // Windows lets a second socket bind a port in use unless told not to.
  BOOL exclusive = TRUE;
  ::setsockopt(socket.Get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ThrowSocketError("bind");
  }
  int length = sizeof address;
  if (::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ThrowSocketError("getsockname");
  }
  port = ntohs(address.sin_port);
  return Socket(static_cast<SOCKET>(socket.Release()));
}

// Waits until the socket is readable or the server stops; false when it stopped.
bool WaitReadable(SOCKET socket, const std::atomic<bool>& stopping) {
  while (!stopping) {
    WSAPOLLFD entry{socket, POLLRDNORM, 0};
    const int ready = ::WSAPoll(&entry, 1, kPollMilliseconds);
    if (ready > 0) return true;
    if (ready < 0) return false;
  }
  return false;
}

int SendSome(SOCKET socket, std::string_view bytes) {
  const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
  return ::send(socket, bytes.data(), size, 0);
}

}  // namespace

void ScriptedConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const int sent = SendSome(Handle(socket_), bytes);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

void ScriptedConnection::HoldUntilClientCloses() {
  char buffer[256];
  while (WaitReadable(Handle(socket_), stopping_)) {
    if (::recv(Handle(socket_), buffer, sizeof buffer, 0) <= 0) return;
  }
}

void ScriptedConnection::Trickle(std::string_view bytes, std::size_t count,
                                 std::chrono::milliseconds interval) {
  while (!bytes.empty() && !stopping_) {
    const std::size_t now = std::min(count, bytes.size());
    if (SendSome(Handle(socket_), bytes.substr(0, now)) != static_cast<int>(now)) return;
    bytes.remove_prefix(now);
    // Waits out the interval in short steps, watching for the client to go away.
    const auto next = std::chrono::steady_clock::now() + interval;
    while (!stopping_ && std::chrono::steady_clock::now() < next) {
      WSAPOLLFD entry{Handle(socket_), POLLRDNORM, 0};
      if (::WSAPoll(&entry, 1, kPollMilliseconds) > 0) {
        char buffer[256];
        if (::recv(Handle(socket_), buffer, sizeof buffer, 0) <= 0) return;
      }
    }
  }
}

ScriptedHttpServer::ScriptedHttpServer(Responder responder) : responder_(std::move(responder)) {
  Socket listener = BoundLoopbackSocket(port_);
  if (::listen(listener.Get(), 16) != 0) ThrowSocketError("listen");
  listener_ = listener.Release();
  thread_ = std::thread([this] { Serve(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  stopping_ = true;
  thread_.join();
  ::closesocket(Handle(listener_));
}

void ScriptedHttpServer::Serve() {
  while (WaitReadable(Handle(listener_), stopping_)) {
    const SOCKET accepted = ::accept(Handle(listener_), nullptr, nullptr);
    if (accepted == INVALID_SOCKET) continue;
    Socket connection(accepted);
    ServeConnection(static_cast<int>(connection.Get()));
  }
}

void ScriptedHttpServer::ServeConnection(int socket) {
  std::string head;
  char buffer[1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (!WaitReadable(Handle(socket), stopping_)) return;
    const int received = ::recv(Handle(socket), buffer, sizeof buffer, 0);
    if (received <= 0) return;
    head.append(buffer, static_cast<std::size_t>(received));
  }
  {
    std::lock_guard lock(mutex_);
    heads_.push_back(head);
  }
  ScriptedConnection connection(socket, stopping_);
  responder_(head, connection);
}

RefusingLoopbackPort::RefusingLoopbackPort() { socket_ = BoundLoopbackSocket(port_).Release(); }

RefusingLoopbackPort::~RefusingLoopbackPort() { ::closesocket(Handle(socket_)); }
