// What another process does to the program under test: ends it at once,
// as a crash or a power cut would, or changes a file beside it
// (kill_posix.cpp, kill_win.cpp).
#pragma once

#include <cstdint>

// Ends the calling process with nothing flushed or closed.
[[noreturn]] void kill_self();

// Gives the file path the length n as another program would: from a
// process of its own that opens it for writing; returns once that process
// is done. Where the system has no watch to test (Windows) the change is
// made from the calling process. False when the change failed.
bool set_length_elsewhere(const char* path, std::uint64_t n);
