// What a run makes sure of before it touches any file.
#pragma once

class InStream;

// Takes the directory's upgrade lock, held until the program ends, opens
// USERS.ZEM into users (left closed when it cannot be opened: the user
// stage says so in its place) and makes sure that it is not what an
// upgrade writes. False, after the message (ending in bang), when another
// run holds the lock, USERS.ZEM cannot be read or is already upgraded;
// nothing has changed then.
bool guard_installation(const char* bang, InStream& users);
