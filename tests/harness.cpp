#include "harness.h"

std::string in_words(const std::string& text) {
  std::string words = text;
  const std::string word = directory_word();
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
