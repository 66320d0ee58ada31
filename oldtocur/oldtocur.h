// What the stages of OLDTOCUR share.
#pragma once

// Every message of OLDTOCUR ends in two exclamation marks.
constexpr char kBang[] = "!!";
