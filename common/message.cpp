/*
 * Turns formats and ready texts into bytes for os::console. The say functions all meet in one
 * framing step, which prints the message and then tells the observer, if one is installed. A
 * failure takes two more steps in order: its reason goes to os::tell, then to the observer, so the
 * observer hears the message before its reason.
 */
#include "message.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "observer.h"
#include "os.h"

// Longer than any line a program prints, its names included.
constexpr int kLine = 512;

static void put_v(const char* format, std::va_list args) {
  char line[kLine];
  const int n = std::vsnprintf(line, sizeof line, format, args);
  // The result of vsnprintf is the length of the whole text, not of what fitted: for 600 bytes the
  // first 511 are printed. A negative result, a format that failed, prints nothing.
  if (n > 0)
    os::console(line, static_cast<std::size_t>(n < kLine ? n : kLine - 1));
}

void put(const char* text) { os::console(text, std::strlen(text)); }

void put_char(int c) {
  const char b = static_cast<char>(c);
  os::console(&b, 1);
}

void put_f(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  put_v(format, args);
  va_end(args);
}

// The message id, worded as text, naming name (or nullptr), framed.
static void say_framed(const char* bang, const char* id, const char* text,
                       const char* name) {
  const std::size_t length = std::strlen(text);
  put_char('\n');
  os::console(text, length < kLine ? length : kLine - 1);
  put(bang);
  put("\n\n");
  if (Observer* heard = observer())
    heard->said(id, text, name);
}

void say(const char* bang, const char* format, ...) {
  char line[kLine];
  std::va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  say_framed(bang, format, n > 0 ? line : "", nullptr);
}

void say_text(const char* bang, const char* text) {
  say_framed(bang, text, text, nullptr);
}

void say_as(const char* bang, const char* id, const char* text) {
  say_framed(bang, id, text, nullptr);
}

void say_failed(const char* bang, const char* text, const char* name,
                const os::Failure& f) {
  say_framed(bang, text, text, name);
  const std::string why = os::reason(f);
  os::tell(name, why);
  if (Observer* heard = observer())
    heard->told(name, why.c_str());
}

std::string format_reason(const char* format, ...) {
  char line[kLine];
  std::va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // Either branch is copied into the returned string, so the result outlives the buffer.
  return n > 0 ? line : "";
}
