/*
 * Decides whether a minisign secret key needs a password and, if so, fetches it from one source.
 * ReadSigningPassword looks at the key first, then tries the file, the environment variable and
 * the terminal in that order, and the first one configured is final: a failure there throws and
 * does not fall through to the next.
 */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "tools/read_file.h"
#include "tools/signing_password.h"
#include "tools/site_staging.h"

namespace tools {

namespace {

// The key line's first six bytes are the signature algorithm "Ed", the key derivation ("Sc"
// for scrypt, two zero bytes for none) and the checksum "B2"; in base64 a key without a
// password begins exactly so.
constexpr std::string_view kKeyWithoutPassword = "RWQAAEIy";

// Without a newline, find gives npos and the whole text is the line. A trailing carriage return is
// dropped so that a file with Windows line ends gives the same password.
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A line from the terminal, not echoed.
std::optional<std::string> AskTerminal(const std::filesystem::path& secretKey) {
  // The controlling terminal is opened by name, so the question still works when standard input or
  // output is redirected.
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return std::nullopt;
  const std::string prompt = "Password for " + secretKey.string() + ": ";
  [[maybe_unused]] ssize_t ignored = write(tty, prompt.data(), prompt.size());
  termios saved{};
  const bool canHide = tcgetattr(tty, &saved) == 0;
  if (canHide) {
    termios hidden = saved;
    hidden.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // TCSAFLUSH also discards what was typed before the prompt, so stray keys do not become part
    // of the password.
    tcsetattr(tty, TCSAFLUSH, &hidden);
  }
  std::string line;
  char c = 0;
  while (read(tty, &c, 1) == 1 && c != '\n') line += c;
  if (canHide) tcsetattr(tty, TCSAFLUSH, &saved);
  // The operator's Enter was not echoed, so the line is ended here.
  ignored = write(tty, "\n", 1);
  close(tty);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // End of input without any text gives an empty password; nullopt is kept for having no terminal.
  return line;
}

}  // namespace

bool SecretKeyHasPassword(const std::filesystem::path& secretKey) {
  const std::optional<std::string> text = ReadWholeFile(secretKey);
  if (!text) throw SiteStepError("cannot read the secret key " + secretKey.string());
  const std::size_t second = text->find('\n');
  // A key file with no second line counts as having a password, so the operator is asked.
  if (second == std::string::npos) return true;
  return std::string_view(*text).substr(second + 1, kKeyWithoutPassword.size()) !=
         kKeyWithoutPassword;
}

std::optional<std::string> ReadSigningPassword(const std::filesystem::path& secretKey,
                                               const PasswordSource& source) {
  // For a key without a password the source is not touched, so even a missing password file goes
  // unnoticed.
  if (!SecretKeyHasPassword(secretKey)) return std::nullopt;
  if (source.file) {
    const std::optional<std::string> text = ReadWholeFile(*source.file);
    if (!text) throw SiteStepError("cannot read the password file " + source.file->string());
    return FirstLine(*text);
  }
  if (source.environmentVariable) {
    const char* value = std::getenv(source.environmentVariable->c_str());
    // Only an unset variable is an error; one set to nothing gives an empty password.
    if (!value) {
      throw SiteStepError("the environment variable " + *source.environmentVariable +
                          " holding the key's password is not set");
    }
    return FirstLine(value);
  }
  std::optional<std::string> typed = AskTerminal(secretKey);
  if (!typed) {
    throw SiteStepError("the key " + secretKey.string() +
                        " has a password and there is no terminal to ask it on: give it with "
                        "--password-file FILE or --password-env NAME");
  }
  return typed;
}

}  // namespace tools
