/*
 * Runs the scripted server on POSIX sockets, with one thread that accepts a connection, reads the
 * request head, records it and hands the connection to the responder before accepting the next.
 * Waits for input poll in short steps and look at the shared stopping flag between them, which is
 * how the destructor gets the thread to finish.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "support/scripted_http_server.h"

namespace {

constexpr int kPollMilliseconds = 20;

// Call it straight after the failed call, before anything else can change errno.
[[noreturn]] void ThrowSystemError(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Owns a descriptor, so a throw between opening and handing over still closes it. Release leaves
// -1 behind, which the destructor skips.
class Socket {
 public:
  explicit Socket(int descriptor) : descriptor_(descriptor) {}
  ~Socket() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int Get() const { return descriptor_; }
  int Release() { return std::exchange(descriptor_, -1); }

 private:
  int descriptor_;
};

// Binds a fresh socket to 127.0.0.1 on a port the system picks; returns it and the port.
Socket BoundLoopbackSocket(int& port) {
  // Close-on-exec keeps the port from being held open by a program the test starts.
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.Get() < 0) ThrowSystemError("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ThrowSystemError("bind");
  }
  socklen_t length = sizeof address;
  // The address was bound with port 0, so the port actually chosen has to be asked for.
  if (::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ThrowSystemError("getsockname");
  }
  port = ntohs(address.sin_port);
  // Socket can be neither copied nor moved, so the descriptor passes to a new one built in the
  // caller's place.
  return Socket(socket.Release());
}

// Waits until the descriptor is readable or the server stops; false when it stopped.
bool WaitReadable(int descriptor, const std::atomic<bool>& stopping) {
  while (!stopping) {
    pollfd entry{descriptor, POLLIN, 0};
    int ready = ::poll(&entry, 1, kPollMilliseconds);
    // A hang-up or socket error also counts as ready; the recv that follows reports it.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
  return false;
}

}  // namespace

void ScriptedConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and end the test
    // program.
    ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

void ScriptedConnection::HoldUntilClientCloses() {
  char buffer[256];
  while (WaitReadable(socket_, stopping_)) {
    ssize_t received = ::recv(socket_, buffer, sizeof buffer, 0);
    // Bytes that do arrive are dropped; just a close or an error ends the hold.
    if (received == 0 || (received < 0 && errno != EINTR)) return;
  }
}

void ScriptedConnection::Trickle(std::string_view bytes, std::size_t count,
                                 std::chrono::milliseconds interval) {
  while (!bytes.empty() && !stopping_) {
    // Ten bytes with a count of 4 go out as 4, 4 and 2, with the interval waited after the last
    // piece too. The count must be above 0 for bytes to shrink.
    const std::size_t now = std::min(count, bytes.size());
    if (::send(socket_, bytes.data(), now, MSG_NOSIGNAL) != static_cast<ssize_t>(now)) return;
    bytes.remove_prefix(now);
    // Waits out the interval in short steps, watching for the client to go away.
    const auto next = std::chrono::steady_clock::now() + interval;
    while (!stopping_ && std::chrono::steady_clock::now() < next) {
      pollfd entry{socket_, POLLIN, 0};
      if (::poll(&entry, 1, kPollMilliseconds) > 0) {
        char buffer[256];
        if (::recv(socket_, buffer, sizeof buffer, 0) <= 0) return;
      }
    }
  }
}

ScriptedHttpServer::ScriptedHttpServer(Responder responder) : responder_(std::move(responder)) {
  Socket listener = BoundLoopbackSocket(port_);
  if (::listen(listener.Get(), 16) != 0) ThrowSystemError("listen");
  listener_ = listener.Release();
  // Started last, since the thread uses listener_ at once; clients can already connect, as the
  // socket is listening.
  thread_ = std::thread([this] { Serve(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  stopping_ = true;
  // Joined before the close, so the thread never polls a descriptor that is closed or reused.
  thread_.join();
  ::close(listener_);
}

void ScriptedHttpServer::Serve() {
  while (WaitReadable(listener_, stopping_)) {
    int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) continue;
    Socket connection(accepted);
    ServeConnection(connection.Get());
  }
}

void ScriptedHttpServer::ServeConnection(int socket) {
  std::string head;
  char buffer[1024];
  // The whole head is searched each time, so a blank line split between two reads is still found.
  // A client that leaves earlier is neither recorded nor answered.
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (!WaitReadable(socket, stopping_)) return;
    ssize_t received = ::recv(socket, buffer, sizeof buffer, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) return;
    head.append(buffer, static_cast<std::size_t>(received));
  }
  {
    // Recorded before the responder runs, so a client that has its answer finds its head in
    // RequestHeads; the lock is released first, so the responder may call that too.
    std::lock_guard lock(mutex_);
    heads_.push_back(head);
  }
  ScriptedConnection connection(socket, stopping_);
  responder_(head, connection);
}

// Release keeps the port bound after the temporary Socket is gone.
RefusingLoopbackPort::RefusingLoopbackPort() { socket_ = BoundLoopbackSocket(port_).Release(); }

RefusingLoopbackPort::~RefusingLoopbackPort() { ::close(socket_); }
