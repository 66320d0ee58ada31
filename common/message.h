// The console of a run: every byte a program prints goes through these,
// to standard output, or to the console of a view (os::begin_view). The
// texts themselves are in names.h.
#pragma once

// Prints a message between empty lines: "\n", the text that format and
// the arguments give, the program's exclamation bang ("!!" or "!"), then
// "\n\n".
void say(const char* bang, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Prints text as it is.
void put(const char* text);
// Prints one byte.
void put_char(int c);
// Prints what format and the arguments give.
void put_f(const char* format, ...) __attribute__((format(printf, 1, 2)));
