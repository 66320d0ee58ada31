// The messages with which a stage reports what stopped it.
#pragma once

// Prints a message between empty lines: "\n", the text that format and
// the arguments give, the program's exclamation bang ("!!" or "!"), then
// "\n\n".
void say(const char* bang, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
