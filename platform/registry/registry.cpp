#include "platform/registry/registry.h"

#include <algorithm>

#include "platform/registry/registry_backend.h"
#include "platform/text/display_text.h"

namespace platform {
namespace {

std::string_view RelativeToRoot(std::string_view path) {
  if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  return path;
}

std::string Quoted(std::string_view name) {
  std::string quoted = "'";
  quoted.append(DisplayTextFromSystem(name));  // the message is for the screen
  quoted += '\'';
  return quoted;
}

}  // namespace

RegistryError InvalidDataTypeError(std::string_view name) {
  return RegistryError("Invalid data type for " + Quoted(name));
}

RegistryError GetDataFailedError(std::string_view name) {
  return RegistryError("Failed to get data for " + Quoted(name));
}

RegistryError SetDataFailedError(std::string_view name) {
  return RegistryError("Failed to set data for " + Quoted(name));
}

namespace {
thread_local RegistryWriteBatch* currentBatch = nullptr;
}  // namespace

RegistryWriteBatch* CurrentRegistryBatch() { return currentBatch; }

RegistryWriteBatch::RegistryWriteBatch() : outer_(currentBatch) {
  if (outer_ == nullptr) currentBatch = this;
}

RegistryWriteBatch::~RegistryWriteBatch() {
  try {
    Commit();
  } catch (const RegistryError&) {
    // Ending a batch reports nothing: an install that stops at a failure keeps what it did.
  }
  if (outer_ == nullptr) currentBatch = nullptr;
}

void RegistryWriteBatch::Commit() {
  if (outer_ == nullptr && sink_) sink_->Commit();
}

void RegistryWriteBatch::SetSink(std::unique_ptr<RegistryBatchSink> sink) {
  sink_ = std::move(sink);
}

std::string RegistryRootName(RegistryRoot root) {
  return root == RegistryRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

Registry::Registry(RegistryRoot root) : backend_(MakeRegistryBackend(root)) {}

Registry::~Registry() { backend_->CloseKey(); }

bool Registry::KeyExists(std::string_view path) {
  return backend_->KeyExists(RelativeToRoot(path));
}

bool Registry::OpenKey(std::string_view path, bool canCreate) {
  backend_->CloseKey();
  return backend_->OpenKey(RelativeToRoot(path), canCreate);
}

void Registry::CloseKey() { backend_->CloseKey(); }

bool Registry::HasCurrentKey() const { return backend_->HasCurrentKey(); }

std::optional<RegistryValue> Registry::QueryValue(std::string_view name) {
  return backend_->QueryValue(name);
}

std::string Registry::ReadString(std::string_view name) {
  // A missing value, or one without data, is simply no text: installers leave values empty.
  std::optional<RegistryValue> value = backend_->QueryValue(name);
  if (!value || value->data.empty()) return {};
  if (value->type != kRegSz && value->type != kRegExpandSz) throw InvalidDataTypeError(name);
  // Stored text ends at its first NUL whatever the size says; expandable text is taken as
  // written, since the paths in it are meant for the game, not for us.
  auto end = std::find(value->data.begin(), value->data.end(), std::uint8_t{0});
  return std::string(value->data.begin(), end);
}

void Registry::WriteString(std::string_view name, std::string_view text) {
  std::vector<std::uint8_t> data(text.begin(), text.end());
  data.push_back(0);
  WriteValue(name, kRegSz, data);
}

void Registry::WriteValue(std::string_view name, std::uint32_t type,
                          std::span<const std::uint8_t> data) {
  if (!backend_->HasCurrentKey() || !backend_->SetValue(name, type, data)) {
    throw SetDataFailedError(name);
  }
}

}  // namespace platform
