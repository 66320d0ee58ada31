// The console of a run: every byte a program prints goes through these,
// to standard output, or to the console of a view (os::begin_view). The
// texts themselves are in names.h.
#pragma once

#include <string>

#include "os.h"

// Prints a message between empty lines: "\n", the text that format and
// the arguments give, the program's exclamation bang ("!!" or "!"), then
// "\n\n". The observer hears format as the message's id.
void say(const char* bang, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Prints text, a message of names.h that takes no arguments, as say does.
void say_text(const char* bang, const char* text);

// Prints text, worded from the message id of names.h, as say does.
void say_as(const char* bang, const char* id, const char* text);

// Prints text as say_text does, then, after it, "name: <f in words>" on
// standard error (os::tell); the observer hears that the message names
// name.
void say_failed(const char* bang, const char* text, const char* name,
                const os::Failure& f);

// What format and the arguments give, as a reason for os::tell.
std::string format_reason(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// Prints text as it is.
void put(const char* text);
// Prints one byte.
void put_char(int c);
// Prints what format and the arguments give.
void put_f(const char* format, ...) __attribute__((format(printf, 1, 2)));
