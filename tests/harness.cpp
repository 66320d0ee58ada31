/*
 * Gives expected console text the line ends this system shows.
 */
#include "harness.h"

std::string console(const std::string& text) {
  return console_uses_crlf() ? crlf(text) : text;
}
