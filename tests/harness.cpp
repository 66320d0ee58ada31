/*
 * Puts expected text into this system's words and line ends, reason_line going through console and
 * console through in_words.
 */
#include "harness.h"

#include <cstring>

std::string in_words(const std::string& text) {
  std::string words = text;
  const std::string word = directory_word();
  // The search resumes after the inserted word, so a replacement is not scanned again; 9 is the
  // length of "directory".
  if (word != "directory")
    for (std::size_t at = 0;
         (at = words.find("directory", at)) != std::string::npos;
         at += word.size())
      words.replace(at, 9, word);
  return words;
}

std::string console(const std::string& text) {
  const std::string words = in_words(text);
  return console_uses_crlf() ? crlf(words) : words;
}

std::string error_words(int e) { return std::strerror(e); }

std::string reason_line(const std::string& name, const std::string& why) {
  return console(name + ": " + why + "\n");
}
