// The platform layer on Windows: the process, its console and its control
// events (held events, the raw key, the date, arguments as UTF-16, code
// pages, the shell's commands).
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os_win.h"

namespace os {

static volatile LONG closing = 0;  // a close, logoff or shutdown is pending

bool process_closing() { return closing != 0; }

static bool is_console(HANDLE h) {
  DWORD mode;
  return GetConsoleMode(h, &mode) != 0;
}

void report_broken_pipe() {}

// From the start of a run to its end, a Ctrl-C or Ctrl-Break ends it with
// STATUS_CONTROL_C_EXIT, as the system's own handler would (Wine's ends
// it with 0); at the question it is the key Ctrl-C, code 3. While held, a
// Ctrl-C or Ctrl-Break is kept for later and a close, logoff or shutdown
// waits: the system ends the process once the handler returns.
static HANDLE released = nullptr;
static HANDLE key_break = nullptr;  // a Ctrl-C or Ctrl-Break at the question
static volatile LONG holding = 0;
static volatile LONG reading_key = 0;
static volatile LONG pending_break = 0;

static BOOL WINAPI on_console_event(DWORD event) {
  const bool ctrl_c = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  if (holding) {
    if (ctrl_c) {
      pending_break = 1;
      return TRUE;
    }
    closing = 1;
    WaitForSingleObject(released, INFINITE);
    return FALSE;
  }
  if (!ctrl_c)
    return FALSE;
  if (reading_key) {
    SetEvent(key_break);
    return TRUE;
  }
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

static void take_console_events() {
  if (released != nullptr)
    return;
  released = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  key_break = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

// Every console control event that would end the process waits for
// release_signals, and takes effect then.
void sys::hold_signals() {
  take_console_events();
  ResetEvent(released);
  holding = 1;
}

// A Ctrl-C that came meanwhile ends the process as it would have.
void sys::release_signals() {
  holding = 0;
  SetEvent(released);
  if (pending_break) {
    std::fflush(stdout);
    ExitProcess(STATUS_CONTROL_C_EXIT);
  }
}

void init_process() {
  if (is_console(GetStdHandle(STD_OUTPUT_HANDLE)))
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  take_console_events();
  std::atexit(tell_console_failure);
}

// The key's first code, as MS-DOS gives it: a key without a character of
// its own (a function or cursor key) yields 0. Keys that only modify
// another (Shift, Ctrl, Alt, the locks) are no answer.
static bool first_code(const KEY_EVENT_RECORD& k, int* code) {
  if (!k.bKeyDown)
    return false;
  switch (k.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return false;
  }
  *code = static_cast<unsigned char>(k.uChar.AsciiChar);
  return true;
}

// Ctrl-C is a key like any other: the code 3, whether the console hands
// it over as a key or, as Wine's does whatever the mode, as an event.
static constexpr int kCtrlC = 3;

static int console_key(HANDLE in) {
  DWORD saved;
  GetConsoleMode(in, &saved);
  // No line input and no echo.
  SetConsoleMode(in, 0);
  int code = -1;
  for (;;) {
    HANDLE either[] = {in, key_break};
    DWORD w = WaitForMultipleObjects(2, either, FALSE, INFINITE);
    if (w == WAIT_OBJECT_0 + 1) {
      code = kCtrlC;
      break;
    }
    INPUT_RECORD rec;
    DWORD n = 0;
    if (w != WAIT_OBJECT_0 || !ReadConsoleInputA(in, &rec, 1, &n) || n == 0)
      break;
    if (rec.EventType == KEY_EVENT && first_code(rec.Event.KeyEvent, &code))
      break;
  }
  // What was typed with the answer ("no" and Enter) is no command for the
  // shell.
  FlushConsoleInputBuffer(in);
  SetConsoleMode(in, saved);
  return code;
}

// The question is on the console from the moment it is printed: a Ctrl-C
// from then on is its answer.
int sys::read_key() {
  take_console_events();
  ResetEvent(key_break);
  reading_key = 1;
  std::fflush(stdout);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (is_console(in)) {
    int code = console_key(in);
    reading_key = 0;
    return code;
  }
  // A key through a pipe is the pipe's next byte; a Ctrl-C at the console
  // meanwhile ends the run.
  reading_key = 0;
  if (WaitForSingleObject(key_break, 0) == WAIT_OBJECT_0)
    ExitProcess(STATUS_CONTROL_C_EXIT);
  unsigned char c;
  DWORD n = 0;
  if (!ReadFile(in, &c, 1, &n, nullptr) || n != 1)
    return -1;
  return c;
}

const char kFinishSwap[] = "ren USERS.NEW USERS.ZEM";
const char kRenameCommand[] = "ren %s %s";
const char kWritableCommand[] = "attrib -r %s";
// ren refuses, and says so, where its target exists.
const char kWayBack[] = "ren USERS.ZEM USERS.181 && ren USERS.OLD USERS.ZEM";

bool is_help_switch(const char* arg) { return std::strcmp(arg, "/?") == 0; }

unsigned long sys::process_id() {
  return static_cast<unsigned long>(GetCurrentProcessId());
}

Date sys::today() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return Date{t.wYear, t.wMonth, t.wDay};
}

// Read from the system as UTF-16, whatever the code page of the console.
std::vector<std::string> arguments(int argc, char** argv) {
  int n = 0;
  wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
  if (w == nullptr)
    return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < n; i++)
    args.push_back(utf8(w[i]));
  LocalFree(w);
  return args;
}

// Read as UTF-16, of any length the system allows.
std::string sys::current_directory() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0)
    return "";
  std::wstring w(n, L'\0');
  DWORD got = GetCurrentDirectoryW(n, &w[0]);
  if (got == 0 || got >= n)
    return "";
  w.resize(got);
  return utf8(w.c_str());
}

// To a console as its characters, otherwise as the bytes through the stream,
// whose error flag keeps a failed write.
bool write_text(std::FILE* stream, const char* text, std::size_t size) {
  HANDLE h =
      GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode;
  if (!GetConsoleMode(h, &mode)) {
    (void)std::fwrite(text, 1, size, stream);
    return true;
  }
  // The console shows characters, not the bytes of a code page: what the
  // stream holds goes first, then the text as UTF-16.
  std::fflush(stream);
  const std::wstring w = wide(std::string(text, size));
  for (std::size_t at = 0; at < w.size();) {
    DWORD n = 0;
    const DWORD want =
        static_cast<DWORD>(std::min<std::size_t>(w.size() - at, 4096));
    if (!WriteConsoleW(h, w.data() + at, want, &n, nullptr) || n == 0)
      return false;
    at += n;
  }
  return true;
}

// MultiByteToWideChar: kNoChar for a byte it rejects; false, nothing stored,
// where it knows no such code page.
bool code_page(int number, char32_t chars[256]) {
  if (number <= 0 || !IsValidCodePage(static_cast<UINT>(number)))
    return false;
  for (int b = 0; b < 256; b++) {
    const char in = static_cast<char>(b);
    wchar_t out[4];
    int n = MultiByteToWideChar(static_cast<UINT>(number), MB_ERR_INVALID_CHARS,
                                &in, 1, out, 4);
    // Some code pages take no flags at all.
    if (n == 0 && GetLastError() == ERROR_INVALID_FLAGS)
      n = MultiByteToWideChar(static_cast<UINT>(number), 0, &in, 1, out, 4);
    chars[b] = n == 1 && (out[0] < 0xd800 || out[0] > 0xdfff)
                   ? static_cast<char32_t>(out[0])
                   : kNoChar;
  }
  return true;
}

}  // namespace os
