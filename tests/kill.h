// Ends the calling process at once, as a crash or a power cut would, with
// nothing flushed or closed (kill_posix.cpp, kill_win.cpp).
#pragma once

[[noreturn]] void kill_self();
