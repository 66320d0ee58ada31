// How zemdump writes the texts of a record: as the file holds them, and
// escaped for a line of text or for JSON.
#pragma once

#include <cstddef>
#include <string>

#include "layout.h"

// A text: its bytes up to the first zero, or the whole room.
std::string text_at(const unsigned char* rec, std::size_t at, std::size_t room);
std::string text_of(const unsigned char* rec, const layout::Text& t);

// The text with '"' and '\\' after a backslash and every byte outside
// printable ASCII as \xHH.
std::string escaped(const std::string& s);

// A JSON string; a byte of 0x80 or more stands for the Latin-1 character
// of that code.
std::string json(const std::string& s);
