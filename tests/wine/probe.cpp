// A small Windows program the Wine tests run inside their prefix, to see what the game would
// see there. Built with MinGW (ANSI functions, so texts are in the prefix's code page).
//   probe.exe OUT registry KEY NAME...  the values of HKEY_LOCAL_MACHINE\KEY, 32-bit view, as
//                                       "NAME=TYPE:HEX" lines ("NAME=missing")
//   probe.exe OUT file PATH             "found:CONTENT" or "missing"
//   probe.exe OUT wait MILLISECONDS     writes "running", then stays that long
// Copied as launcher.exe it stands in for the game: it writes its working folder, each
// argument and WINEPREFIX, one a line, to record.txt beside itself, renamed into place when
// complete.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void WriteText(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

std::string Hex(const std::vector<unsigned char>& bytes) {
  std::string text;
  char byte[4];
  for (unsigned char b : bytes) {
    std::snprintf(byte, sizeof byte, "%02x", b);
    text += byte;
  }
  return text;
}

int RecordStart(int argc, char** argv) {
  char module[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  std::string folder(module);
  folder.erase(folder.find_last_of('\\') + 1);
  char current[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, current);
  std::string record = std::string(current) + "\n";
  for (int i = 1; i < argc; ++i) record += std::string(argv[i]) + "\n";
  const char* prefix = std::getenv("WINEPREFIX");
  record += std::string("WINEPREFIX=") + (prefix != nullptr ? prefix : "") + "\n";
  WriteText(folder + "record.part", record);
  MoveFileExA((folder + "record.part").c_str(), (folder + "record.txt").c_str(),
              MOVEFILE_REPLACE_EXISTING);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = argv[0];
  if (self.size() >= 12 && lstrcmpiA(self.c_str() + self.size() - 12, "launcher.exe") == 0) {
    return RecordStart(argc, argv);
  }
  if (argc < 3) return 2;
  const std::string out = argv[1];
  const std::string mode = argv[2];
  std::string result;
  if (mode == "registry" && argc >= 4) {
    HKEY key = nullptr;
    const bool opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, argv[3], 0,
                                      KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) == ERROR_SUCCESS;
    for (int i = 4; i < argc; ++i) {
      DWORD type = 0;
      DWORD size = 0;
      result += std::string(argv[i]) + "=";
      if (!opened || RegQueryValueExA(key, argv[i], nullptr, &type, nullptr, &size) != 0) {
        result += "missing\n";
        continue;
      }
      std::vector<unsigned char> data(size + 2);
      DWORD written = size;
      RegQueryValueExA(key, argv[i], nullptr, &type, data.data(), &written);
      data.resize(written);
      result += std::to_string(type) + ":" + Hex(data) + "\n";
    }
    if (opened) RegCloseKey(key);
  } else if (mode == "file" && argc >= 4) {
    HANDLE file = CreateFileA(argv[3], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      result = "missing";
    } else {
      char buffer[256];
      DWORD count = 0;
      ReadFile(file, buffer, sizeof buffer, &count, nullptr);
      CloseHandle(file);
      result = "found:" + std::string(buffer, count);
    }
  } else if (mode == "wait" && argc >= 4) {
    WriteText(out, "running");
    Sleep(static_cast<DWORD>(std::atoi(argv[3])));
    return 0;
  } else {
    return 2;
  }
  WriteText(out, result);
  return 0;
}
