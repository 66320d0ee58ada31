// The lines of zemdump's --plan and --verify texts as a terminal of 80
// columns shows them, each command on a line of its own so that a copied
// line runs whole.
#pragma once

#include <cstddef>
#include <string>

// The columns a line of the texts keeps within.
inline constexpr std::size_t kColumns = 80;

// text marked as one whole: a name or a record text, never broken at its
// spaces nor read for a command.
std::string whole(const std::string& text);

// The columns text takes on a terminal: a character one, a wide one two,
// the marks of whole() none. A byte escaped as \xHH is four characters.
std::size_t columns(const std::string& text);

// A line of text (its indentation in front, no line feed) as the lines
// printed for it, each with its line feed: broken at a space before the
// column past kColumns, every line after the first indented two columns
// more than the first; a quoted command stands alone on such a line,
// without its quotes, and the text after it goes on below it. A command
// or a whole wider than the room stands alone and is never broken.
std::string wrapped(const std::string& line);
