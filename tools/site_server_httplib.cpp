// veyrmoor-site: serves an update site folder under /Veyrmoor/ on loopback, for the demo and
// the end-to-end tests. In production any static web server or CDN serves the same folder.
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

namespace {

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

httplib::Server* runningServer = nullptr;

void StopOnSignal(int) {
  if (runningServer != nullptr) runningServer->stop();
}

}  // namespace

int main(int argc, char** argv) {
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

  httplib::Server server;
  server.set_mount_point("/Veyrmoor", folder);
  server.set_file_extension_and_mimetype_mapping("mpq", "application/octet-stream");
  server.set_file_extension_and_mimetype_mapping("minisig", "text/plain");
  server.set_file_extension_and_mimetype_mapping("txt", "text/plain");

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
