// What a run makes sure of before it touches any file.
#pragma once

// Takes the directory's upgrade lock, held until the program ends. False,
// after the message (ending in bang), when another run holds it.
bool guard_installation(const char* bang);
