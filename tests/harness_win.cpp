// The harness's services that differ between systems: Windows.
#include <windows.h>

#include <cstdint>
#include <stdexcept>

#include "harness.h"

namespace {

// UTF-16 from UTF-8: an argument may hold letters of any alphabet.
std::wstring wide(const std::string& s) {
  // A length of -1 makes the count include the final zero: "ab" gives n = 3. The result therefore
  // carries that zero inside its size, and is meant for calls that take a zero-terminated string.
  // A failed conversion gives a lone zero.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? n : 1, L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], n);
  return w;
}

// Quotes keep an argument with blanks in one piece and an empty one present; an inner quote gets a
// backslash, so a"b becomes "a\"b".
std::string quoted(const std::string& arg) {
  std::string q = "\"";
  for (char c : arg) {
    if (c == '"')
      q += '\\';
    q += c;
  }
  return q + "\"";
}

// The environment of this process with the additions, as CreateProcess
// takes it: NAME=value strings, each ended by a zero, then one more zero.
std::string environment(const std::vector<std::string>& add) {
  std::string block;
  char* env = GetEnvironmentStringsA();
  // The block ends at an empty string, which stops the loop; each copy takes its own zero along.
  for (const char* p = env; *p; p += strlen(p) + 1)
    block.append(p, strlen(p) + 1);
  FreeEnvironmentStringsA(env);
  for (const auto& e : add)
    block.append(e.c_str(), e.size() + 1);
  return block + '\0';
}

// Changes the handle itself and returns the same one, so there is no second handle to close.
HANDLE inheritable(HANDLE h) {
  SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return h;
}

// Writing creates the file or empties an existing one; reading needs it to exist. The handle is
// inheritable from the start.
HANDLE open_file(const std::string& name, bool write) {
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  return CreateFileA(name.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                     write ? CREATE_ALWAYS : OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

Outcome run_program(const std::string& exe, const std::string& dir,
                    const RunOptions& o) {
  Scratch side;
  std::string in_path = "NUL";
  if (o.input) {
    in_path = side.path("stdin");
    side.write("stdin", *o.input);
  }
  HANDLE in = open_file(in_path, false);
  HANDLE err = open_file(side.path("stderr"), true);
  HANDLE out_read, out_write;
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  if (in == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE ||
      !CreatePipe(&out_read, &out_write, &sa, 0))
    throw std::runtime_error("cannot set up the program's handles");
  // CreatePipe made both ends inheritable; the read end is for this process alone.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE out_file = INVALID_HANDLE_VALUE;
  if (o.output == Output::file &&
      (out_file = open_file(side.path("stdout"), true)) == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot make the program's output file");

  std::string program = host_path(exe);
  std::string line = quoted(program);
  for (const auto& a : o.args)
    line += " " + quoted(a);
  std::string env = environment(o.env);
  // CreateProcessW may write into its command line, so it gets the modifiable wide_line and not a
  // constant string.
  std::wstring wide_program = wide(program), wide_line = wide(line),
               wide_dir = wide(dir);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = inheritable(in);
  si.hStdOutput =
      inheritable(out_file != INVALID_HANDLE_VALUE ? out_file : out_write);
  si.hStdError = inheritable(err);
  PROCESS_INFORMATION pi;
  // Under Wine a start right after a killed run of the same program now
  // and then fails for a moment; a few tries more, then the error.
  DWORD error = 0;
  // Five tries with 200 ms after each failure, about a second in all. error keeps the last failure
  // and is zero only after a start. Creation flags of 0 mean that env is read as an ANSI block, as
  // environment builds it.
  for (int tries = 0; tries < 5; tries++) {
    if (CreateProcessW(wide_program.c_str(), &wide_line[0], nullptr, nullptr,
                       TRUE, 0, env.data(), wide_dir.c_str(), &si, &pi)) {
      error = 0;
      break;
    }
    error = GetLastError();
    Sleep(200);
  }
  if (error != 0)
    throw std::runtime_error("cannot start " + program + " (error " +
                             std::to_string(error) + ")");
  // The parent's copies go now: ReadFile reports the end of the pipe only when no write end is
  // left open.
  CloseHandle(out_write);
  CloseHandle(in);
  CloseHandle(err);
  if (out_file != INVALID_HANDLE_VALUE)
    CloseHandle(out_file);

  Outcome r;
  char buf[4096];
  DWORD n;
  // Reading to the end before waiting keeps a program with much output from blocking on a full
  // pipe. With a file as output the child still inherits out_write, so the loop then gets no bytes
  // and ends when the child does.
  while (ReadFile(out_read, buf, sizeof buf, &n, nullptr) && n > 0)
    r.out.append(buf, n);
  CloseHandle(out_read);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  r.status = static_cast<int>(code);
  // No signal is reported here, so a kill is told by its exit code: 137, the value ~Paused also
  // passes to TerminateProcess.
  r.killed = code == 137;
  r.err = side.read("stderr");
  if (out_file != INVALID_HANDLE_VALUE)
    r.out = side.read("stdout");
  return r;
}

bool output_faults() { return false; }

bool file_size_limits() { return false; }

bool console_uses_crlf() { return true; }

std::string directory_word() { return "folder"; }

// As the programs take the system's words: its message, without the line
// end.
static std::string system_words(DWORD code) {
  // With ALLOCATE_BUFFER the call stores the address of a buffer of its own in text, hence the
  // cast and the LocalFree. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments
  // are given. A code without a message yields an empty string.
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string words = n > 0 && text != nullptr ? text : "";
  if (text != nullptr)
    LocalFree(text);
  while (!words.empty() &&
         (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
    words.pop_back();
  return words;
}

std::string missing_words() { return system_words(ERROR_FILE_NOT_FOUND); }

std::string denied_words() { return system_words(ERROR_ACCESS_DENIED); }

std::string taken_words() { return system_words(ERROR_FILE_EXISTS); }

std::string full_words() { return system_words(ERROR_DISK_FULL); }

bool slash_asks_help() { return true; }

std::vector<int> ending_signals() { return {}; }

std::vector<int> fault_signals() { return {}; }

// Wine shows the host's root as drive Z:.
std::string host_path(const std::string& path) {
  // "/tmp/x" becomes "Z:\tmp\x"; an empty path, or one that does not start with a slash, is
  // returned as it is.
  if (path.empty() || path[0] != '/')
    return path;
  std::string p = "Z:" + path;
  for (char& c : p)
    if (c == '/')
      c = '\\';
  return p;
}

Paused::Paused(const std::string& exe, const std::string& dir,
               const std::vector<std::string>& args, const std::string& until) {
  HANDLE out_read, out_write, in_read, in_write;
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  if (!CreatePipe(&out_read, &out_write, &sa, 0))
    return;
  out_ = reinterpret_cast<intptr_t>(out_read);
  // The program must not inherit the reader's end, nor the writing end of its own input below;
  // only this object holds those two.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  if (!CreatePipe(&in_read, &in_write, &sa, 0)) {
    CloseHandle(out_write);
    return;
  }
  in_ = reinterpret_cast<intptr_t>(in_write);
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  std::string program = host_path(exe);
  std::string line = quoted(program);
  for (const auto& a : args)
    line += " " + quoted(a);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_read;
  si.hStdOutput = out_write;
  si.hStdError = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION pi;
  bool started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr,
                                TRUE, 0, nullptr, dir.c_str(), &si, &pi) != 0;
  // Closed whether or not the start worked. After a failed start process_ stays null, and the
  // destructor has just the two kept pipe ends to close.
  CloseHandle(out_write);
  CloseHandle(in_read);
  if (!started)
    return;
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  std::string seen;
  char c;
  DWORD n = 0;
  // Reads single bytes so that what follows until stays in the pipe. If the program ends early,
  // ReadFile fails and wrote_ stays false.
  while (!wrote_ && ReadFile(out_read, &c, 1, &n, nullptr) && n == 1) {
    seen += c;
    wrote_ = seen.size() >= until.size() &&
             seen.compare(seen.size() - until.size(), until.size(), until) == 0;
  }
}

Paused::~Paused() {
  if (process_ != nullptr) {
    TerminateProcess(static_cast<HANDLE>(process_), 137);
    // TerminateProcess only begins the ending; after the wait the program is gone, and its open
    // files with it.
    WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE);
    CloseHandle(static_cast<HANDLE>(process_));
  }
  // A handle has 32 significant bits, so a long can hold it; going through intptr_t widens it
  // back. -1 marks an end that was never made.
  for (long h : {out_, in_})
    if (h != -1)
      CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(h)));
}
