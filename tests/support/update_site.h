#pragma once
// The operator's update site for tests: a real HTTP server on loopback that serves the files
// put on it under /Veyrmoor/, answers anything else with 404, and remembers every path asked
// for. A route can instead be given a handler of its own (a redirect, a stalled body, a server
// error).
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_server.h"

class UpdateSiteServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  UpdateSiteServer() {
    // One request per connection: the embedded browser keeps idle connections open, and
    // stopping the server would otherwise wait out their keep-alive time.
    server_.Server().set_keep_alive_max_count(1);
    server_.Server().Get(".*", [this](const httplib::Request& request,
                                      httplib::Response& response) { Answer(request, response); });
    server_.Start();
  }
  ~UpdateSiteServer() {
    released_ = true;  // lets a stalled body end, so the server can stop
    server_.Stop();
  }

  std::string Host() const { return server_.Host(); }
  // The address of a file under /Veyrmoor/.
  std::string Url(const std::string& name) const { return server_.Url("/Veyrmoor/" + name); }

  // A file under /Veyrmoor/, e.g. Put("info.txt", "..."); nullopt takes it off the site.
  void Put(const std::string& name, std::optional<std::string> body) {
    std::lock_guard lock(mutex_);
    if (body) {
      files_["/Veyrmoor/" + name] = std::move(*body);
    } else {
      files_.erase("/Veyrmoor/" + name);
    }
  }
  void Route(const std::string& name, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_["/Veyrmoor/" + name] = std::move(handler);
  }
  // Answers 503 Service Unavailable: a site that is there but cannot serve the file.
  void MakeUnavailable(const std::string& name) {
    Route(name,
          [](const httplib::Request&, httplib::Response& response) { response.status = 503; });
  }
  // Announces `length` bytes (0: sends the body in chunks, without a length), sends `sent`
  // of them and then nothing more until the site is destroyed.
  void Stall(const std::string& name, std::size_t length, std::size_t sent) {
    Route(name, [this, length, sent](const httplib::Request&, httplib::Response& response) {
      auto provide = [this, sent](std::size_t offset, httplib::DataSink& sink) {
        if (offset < sent) {
          const std::string part(sent - offset, 'x');
          sink.write(part.data(), part.size());
          return true;
        }
        while (!released_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return false;
      };
      if (length == 0) {
        response.set_chunked_content_provider("application/octet-stream", provide);
      } else {
        response.set_content_provider(
            length, "application/octet-stream",
            [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
              return provide(offset, sink);
            });
      }
    });
  }

  std::vector<std::string> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int RequestCount(const std::string& name) const {
    int count = 0;
    for (const std::string& path : Requests()) count += path == "/Veyrmoor/" + name ? 1 : 0;
    return count;
  }

 private:
  void Answer(const httplib::Request& request, httplib::Response& response) {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request.path);
      if (auto found = handlers_.find(request.path); found != handlers_.end()) {
        handler = found->second;
      } else if (auto file = files_.find(request.path); file != files_.end()) {
        response.set_content(file->second, "application/octet-stream");
        return;
      } else {
        response.status = 404;
        return;
      }
    }
    handler(request, response);
  }

  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::map<std::string, Handler> handlers_;
  std::vector<std::string> requests_;
  std::atomic<bool> released_{false};
};
