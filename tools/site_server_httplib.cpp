// veyrmoor-site: serves an update site folder under /Veyrmoor/ on loopback, for the demo and
// the end-to-end tests. In production any static web server or CDN serves the same folder.
//
// Files are served as such servers serve them: read from disk as they are sent (a patch of
// gigabytes takes no memory), with an ETag and Last-Modified, and in part when a Range asks
// for it, so that the launcher can continue a download that broke off. If-Range is honoured:
// a file that changed since is sent whole.
//
// It may listen on more than loopback (--host), so it serves only what lies in its folder, a
// symbolic link included only when it points inside, and no one can hold it with a few slow
// connections: a request must arrive whole within a deadline (a client that sends a byte now
// and then does not hold a worker for longer), each read and write has a time-out, an idle
// kept-alive connection is closed soon, and a fixed number of connections is served at once
// while a few more wait.
#include <httplib.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tools {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "Usage: veyrmoor-site [--host ADDRESS] [--port N] [--port-file FILE] [--log FILE] SITE_FOLDER\n"
    "\n"
    "Serves SITE_FOLDER (info.txt, News.html, update_<tag>.html, patch_<tag>.mpq, ...)\n"
    "under http://ADDRESS:N/Veyrmoor/ until it is stopped.\n"
    "\n"
    "  --host ADDRESS    address to listen on (default 127.0.0.1)\n"
    "  --port N          port (default 8080; 0 picks a free one)\n"
    "  --port-file FILE  write the port in use to FILE once listening\n"
    "  --log FILE        append one line per request: METHOD PATH STATUS\n"
    "  -h, --help        show this help\n";

// Connections served at once (each holds a thread while it is read from or written to); and
// how many more may wait for one. Past that the server takes no new connection until one is
// free, so a flood costs threads and descriptors up to these numbers and no more.
constexpr std::size_t kServedConnections = 64;
constexpr std::size_t kWaitingConnections = 64;
// A connection that sends or takes nothing for this long is closed (per read or write).
constexpr std::chrono::seconds kReadTimeout{5};
constexpr std::chrono::seconds kWriteTimeout{5};
// The whole request (its line, head and any body) must arrive within this time of the
// connection's first byte being awaited; a GET head is a few hundred bytes in one packet.
constexpr std::chrono::seconds kRequestDeadline{10};
// A kept-alive connection between requests.
constexpr time_t kKeepAliveSeconds = 2;
constexpr std::size_t kRequestsPerConnection = 100;

// The library's thread pool without an upper bound on waiting connections: this one makes the
// accepting thread wait instead.
class BoundedThreadPool : public httplib::TaskQueue {
 public:
  BoundedThreadPool(std::size_t threads, std::size_t waiting) : waitingLimit_(waiting) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~BoundedThreadPool() override = default;

  void enqueue(std::function<void()> task) override {
    std::unique_lock lock(mutex_);
    roomLeft_.wait(lock, [&] { return waiting_.size() < waitingLimit_; });
    waiting_.push_back(std::move(task));
    taskArrived_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    taskArrived_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        taskArrived_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) return;  // stopping, and every connection taken has been served
        task = std::move(waiting_.front());
        waiting_.pop_front();
        roomLeft_.notify_one();
      }
      task();
    }
  }

  const std::size_t waitingLimit_;
  std::mutex mutex_;
  std::condition_variable taskArrived_;
  std::condition_variable roomLeft_;
  std::deque<std::function<void()>> waiting_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The connection as httplib's request code reads and writes it, with a total deadline on the
// reading of each request: until the response begins, every read waits no longer than what is
// left of it.
class DeadlineStream : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  explicit DeadlineStream(int socket) : socket_(socket) {}

  void AwaitRequest(Clock::time_point deadline) { deadline_ = deadline; }

  bool is_readable() const override { return buffered_ < filled_ || Wait(POLLIN, ReadWait()); }
  bool is_writable() const override {
    return Wait(POLLOUT, std::chrono::duration_cast<std::chrono::milliseconds>(kWriteTimeout));
  }

  ssize_t read(char* bytes, size_t size) override {
    if (buffered_ == filled_) {
      if (!Wait(POLLIN, ReadWait())) return -1;
      ssize_t got;
      do {
        got = ::recv(socket_, buffer_, sizeof buffer_, 0);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) return got;
      buffered_ = 0;
      filled_ = static_cast<std::size_t>(got);
    }
    const std::size_t count = std::min(size, filled_ - buffered_);
    std::copy_n(buffer_ + buffered_, count, bytes);
    buffered_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* bytes, size_t size) override {
    deadline_.reset();  // the request has been read; sending a large file takes its own time
    if (!is_writable()) return -1;
    ssize_t sent;
    do {
      sent = ::send(socket_, bytes, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    Address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Address(::getsockname, ip, port);
  }
  socket_t socket() const override { return socket_; }

 private:
  std::chrono::milliseconds ReadWait() const {
    const auto perRead = std::chrono::duration_cast<std::chrono::milliseconds>(kReadTimeout);
    if (!deadline_) return perRead;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), perRead);
  }

  bool Wait(short events, std::chrono::milliseconds wait) const {
    pollfd entry{socket_, events, 0};
    const Clock::time_point end = Clock::now() + wait;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      const int ready =
          ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
      if (ready >= 0) return ready > 0;
      if (errno != EINTR) return false;
    }
  }

  template <typename Query>
  void Address(Query query, std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ip.clear();
    port = 0;
    if (query(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
      ip = host;
      port = std::atoi(service);
    }
  }

  int socket_;
  std::optional<Clock::time_point> deadline_;
  char buffer_[4096];
  std::size_t buffered_ = 0;  // bytes of buffer_ handed out
  std::size_t filled_ = 0;    // bytes of buffer_ received
};

// httplib's server with its connection loop over DeadlineStream: the same kept-alive requests,
// each read under the request deadline.
class SiteServer : public httplib::Server {
 private:
  bool process_and_close_socket(socket_t socket) override {
    DeadlineStream stream(socket);
    bool served = false;
    for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET;
         --left) {
      // A kept-alive connection may first idle for a moment; the deadline runs from its first
      // byte (from the connection itself for the first request).
      if (left != keep_alive_max_count_) {
        pollfd entry{socket, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(keep_alive_timeout_sec_ * 1000)) <= 0) break;
      }
      stream.AwaitRequest(DeadlineStream::Clock::now() + kRequestDeadline);
      bool closed = false;
      served = process_request(stream, left == 1, closed, nullptr);
      if (!served || closed) break;
    }
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    return served;
  }
};

httplib::Server* runningServer = nullptr;

void StopOnSignal(int) {
  if (runningServer != nullptr) runningServer->stop();
}

const char* ContentType(const fs::path& file) {
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".html" || extension == ".htm") return "text/html";
  if (extension == ".txt" || extension == ".minisig") return "text/plain";
  if (extension == ".css") return "text/css";
  if (extension == ".js") return "text/javascript";
  if (extension == ".png") return "image/png";
  if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
  if (extension == ".gif") return "image/gif";
  return "application/octet-stream";
}

// The file a request path names inside the site folder (`folder`, with every link resolved);
// nothing for a path that leaves it, also through a symbolic link that points elsewhere.
std::optional<fs::path> FileFor(const fs::path& folder, const std::string& relative) {
  fs::path path = folder;
  for (const auto& part : fs::path(relative)) {
    if (part == ".." || part.has_root_path()) return std::nullopt;
    if (!part.empty() && part != ".") path /= part;
  }
  std::error_code error;
  if (fs::is_directory(path, error)) path /= "index.html";
  const fs::path real = fs::canonical(path, error);
  if (error || !fs::is_regular_file(real, error)) return std::nullopt;
  const fs::path inside = real.lexically_relative(folder);
  if (inside.empty() || *inside.begin() == "..") return std::nullopt;
  return real;
}

std::string HttpDate(std::time_t time) {
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

// "bytes=FIRST-", "bytes=FIRST-LAST" or "bytes=-SUFFIX" against a file of `size` bytes: the
// first byte and the count. Nothing for several ranges or anything unreadable, which is then
// answered with the whole file, as a server may.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  bool satisfiable = true;
};
std::optional<ByteRange> ReadRange(std::string_view value, std::uint64_t size) {
  auto number = [](std::string_view text, std::uint64_t& out) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
  };
  if (!value.starts_with("bytes=") || value.find(',') != std::string_view::npos) return {};
  value.remove_prefix(6);
  const std::size_t dash = value.find('-');
  if (dash == std::string_view::npos) return {};
  const std::string_view first = value.substr(0, dash);
  const std::string_view last = value.substr(dash + 1);
  ByteRange range;
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (first.empty()) {  // the last b bytes
    if (!number(last, b) || b == 0) return {};
    range.count = std::min(b, size);
    range.first = size - range.count;
    range.satisfiable = size > 0;
    return range;
  }
  if (!number(first, a) || (!last.empty() && (!number(last, b) || b < a))) return {};
  if (a >= size) {
    range.satisfiable = false;
    return range;
  }
  range.first = a;
  range.count = (last.empty() ? size - 1 : std::min(b, size - 1)) - a + 1;
  return range;
}

void ServeFile(const fs::path& folder, const httplib::Request& request,
               httplib::Response& response) {
  const std::string name = request.matches[1].str();
  // "%00" in a request: no file has such a name, and a system call would see a shorter one.
  if (name.find('\0') != std::string::npos) {
    response.status = 400;
    return;
  }
  const std::optional<fs::path> file = FileFor(folder, name);
  if (!file) {
    response.status = 404;
    return;
  }
  std::error_code error;
  const std::uint64_t size = fs::file_size(*file, error);
  if (error) {
    response.status = 404;
    return;
  }
  const auto modified = fs::last_write_time(*file, error);
  if (error) {
    response.status = 404;
    return;
  }
  const std::time_t modifiedTime =
      std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(modified));
  // Like nginx's: the file's size and time of change, which change whenever a new file is put
  // in its place.
  char entityTag[64];
  std::snprintf(entityTag, sizeof entityTag, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(modified.time_since_epoch().count()));
  const std::string lastModified = HttpDate(modifiedTime);
  response.set_header("ETag", entityTag);
  response.set_header("Last-Modified", lastModified);
  response.set_header("Accept-Ranges", "bytes");

  // The library would cut ranges out of the response itself, without regard to If-Range; the
  // ranges are this handler's to answer.
  const_cast<httplib::Request&>(request).ranges.clear();
  std::optional<ByteRange> range;
  if (request.has_header("Range")) {
    const std::string condition = request.get_header_value("If-Range");
    if (condition.empty() || condition == entityTag || condition == lastModified) {
      range = ReadRange(request.get_header_value("Range"), size);
    }
  }
  if (range && !range->satisfiable) {
    response.status = 416;
    response.set_header("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  std::uint64_t first = 0;
  std::uint64_t count = size;
  if (range) {
    first = range->first;
    count = range->count;
    response.status = 206;
    response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                             std::to_string(first + count - 1) + "/" +
                                             std::to_string(size));
  }
  if (count == 0) {
    response.set_content(std::string(), ContentType(*file));
    return;
  }
  auto in = std::make_shared<std::ifstream>(*file, std::ios::binary);
  if (!*in) {
    response.status = 404;
    return;
  }
  response.set_content_provider(
      static_cast<std::size_t>(count), ContentType(*file),
      [in, first](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        char buffer[64 * 1024];
        in->seekg(static_cast<std::streamoff>(first + offset));
        in->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
        const std::streamsize got = in->gcount();
        return got > 0 && sink.write(buffer, static_cast<std::size_t>(got));
      });
}

int Main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string portFile;
  std::string logFile;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char* name) -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "veyrmoor-site: " << name << " needs a value\n" << kUsage;
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--host") {
      host = value("--host");
    } else if (arg == "--port") {
      port = std::atoi(value("--port").c_str());
    } else if (arg == "--port-file") {
      portFile = value("--port-file");
    } else if (arg == "--log") {
      logFile = value("--log");
    } else if (!arg.empty() && arg[0] == '-') {
      std::cerr << "veyrmoor-site: unknown option " << arg << "\n" << kUsage;
      return 2;
    } else if (folder.empty()) {
      folder = arg;
    } else {
      std::cerr << "veyrmoor-site: one site folder only\n" << kUsage;
      return 2;
    }
  }
  if (folder.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  if (!std::filesystem::is_directory(folder)) {
    std::cerr << "veyrmoor-site: " << folder << " is not a folder\n";
    return 1;
  }

  std::error_code error;
  const fs::path siteFolder = fs::canonical(folder, error);
  if (error) {
    std::cerr << "veyrmoor-site: " << folder << ": " << error.message() << "\n";
    return 1;
  }

  SiteServer server;
  server.new_task_queue = [] {
    return new BoundedThreadPool(kServedConnections, kWaitingConnections);
  };
  server.set_read_timeout(kReadTimeout);
  server.set_write_timeout(kWriteTimeout);
  server.set_keep_alive_timeout(kKeepAliveSeconds);
  server.set_keep_alive_max_count(kRequestsPerConnection);
  server.Get("/Veyrmoor/(.*)", [&](const httplib::Request& request, httplib::Response& response) {
    ServeFile(siteFolder, request, response);
  });

  std::mutex logMutex;
  if (!logFile.empty()) {
    server.set_logger([&](const httplib::Request& request, const httplib::Response& response) {
      std::lock_guard lock(logMutex);
      std::ofstream log(logFile, std::ios::app);
      log << request.method << ' ' << request.path << ' ' << response.status << '\n';
    });
  }

  int boundPort =
      port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (boundPort < 0) {
    std::cerr << "veyrmoor-site: cannot listen on " << host << ":" << port << "\n";
    return 1;
  }
  if (!portFile.empty()) {
    std::ofstream(portFile + ".tmp") << boundPort << '\n';
    std::filesystem::rename(portFile + ".tmp", portFile);
  }
  std::cout << "Serving " << folder << " at http://" << host << ":" << boundPort << "/Veyrmoor/"
            << std::endl;

  runningServer = &server;
  std::signal(SIGINT, StopOnSignal);
  std::signal(SIGTERM, StopOnSignal);
  server.listen_after_bind();
  runningServer = nullptr;
  return 0;
}

}  // namespace
}  // namespace tools

int main(int argc, char** argv) { return tools::Main(argc, argv); }
