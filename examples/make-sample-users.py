#!/usr/bin/env python3
"""Writes sample-1.0x/USERS.ZEM: five made-up users in the 787-byte layout
of ZEM 1.0x, one of them deleted (a blank text_a), so that the upgrade
keeps four."""
import pathlib

def field(text, size):
    raw = text.encode("latin-1")[:size]
    return raw + b"\0" * (size - len(raw))

def old_user(text_a, text_b, text_c, slots):
    rec = field(text_a, 15) + field(text_b, 40) + b"\0\0" + field(text_c, 70)
    for name, texts in slots:
        rec += field(name, 15) + b"".join(field(t, 50) for t in texts)
    assert len(rec) == 787
    return rec

users = [
    ("ada", "Ada Lovelace   ", "Likes engines.", [("home", ["Room 1", "", ""])]),
    ("grace", "Grace Hopper", "Finds bugs.  ", [("ship", ["Deck 2", "Mast", ""])]),
    ("   ", "Deleted user", "", []),
    ("alan", "Alan Turing", "Plays chess.", [("lab", ["Hut 8", "", ""])]),
    ("edsger", "Edsger Dijkstra", "Goes to statements.", []),
]
blank_slot = ("", ["", "", ""])
data = b""
for a, b, c, slots in users:
    slots = (slots + [blank_slot] * 4)[:4]
    data += old_user(a, b, c, slots)
out = pathlib.Path(__file__).with_name("sample-1.0x") / "USERS.ZEM"
out.write_bytes(data)
