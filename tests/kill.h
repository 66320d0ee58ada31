// What another process does to the program under test: ends it at once,
// as a crash or a power cut would, or changes a file beside it
// (kill_posix.cpp, kill_win.cpp).
#pragma once

#include <cstdint>

// Ends the calling process with nothing flushed or closed.
[[noreturn]] void kill_self();

// Gives the file path the length n as another program would, from a
// process of its own that opens it for writing, and returns once that
// process is done: cut to n bytes, or grown to n with the file's own bytes
// once more from its start. Where the system has no watch to test
// (Windows) the change is made from the calling process. False when the
// change failed.
bool resize_elsewhere(const char* path, std::uint64_t n);
