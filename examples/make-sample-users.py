#!/usr/bin/env python3
"""Makes made-up ZEM installations to try the upgrade on.

Without arguments it writes sample-1.0x/USERS.ZEM: five users in the
787-byte layout of ZEM 1.0x, one of them deleted (a blank text_a), so that
the upgrade keeps four.

With a directory it writes an installation of any size there:

  make-sample-users.py DIR [--users N] [--layout 1.0x|1.80wb] [--seed S]
                           [--dropped SHARE] [--cut SHARE]

A 1.0x installation gets ACTION.ZEM and TALKTYPE.ZEM as well. --dropped is
the share of 1.0x users with an empty first or second text, which the
upgrade drops; --cut the share whose text_c or slot names are longer than
ZEM 1.81wb keeps. The same seed makes the same installation.
"""
import argparse
import pathlib
import random

FIRST = ["ada", "grace", "alan", "edsger", "barbara", "donald", "frances",
         "john", "ken", "dennis", "margaret", "niklaus", "radia", "tony"]
LAST = ["Lovelace", "Hopper", "Turing", "Dijkstra", "Liskov", "Knuth",
        "Allen", "Backus", "Thompson", "Ritchie", "Hamilton", "Wirth",
        "Perlman", "Hoare"]


def field(text, size):
    raw = text.encode("latin-1")[:size]
    return raw + b"\0" * (size - len(raw))


def old_user(text_a, text_b, text_c, slots):
    rec = field(text_a, 15) + field(text_b, 40) + b"\0\0" + field(text_c, 70)
    for name, texts in slots:
        rec += field(name, 15) + b"".join(field(t, 50) for t in texts)
    assert len(rec) == 787
    return rec


def previous_user(text_a, text_b, text_c, slots, stamp):
    rec = bytearray(1024)
    rec[0:41] = field(text_b, 40) + b"\0"
    rec[41:57] = field(text_a, 15) + b"\0"
    rec[72:135] = field(text_c, 62) + b"\0"
    for j, (name, texts) in enumerate(slots):
        at = 135 + 196 * j
        rec[at:at + 11] = field(name, 10) + b"\0"
        for k, t in enumerate(texts):
            rec[at + 11 + 61 * k:at + 11 + 61 * k + 51] = field(t, 50) + b"\0"
    year, month, day = stamp
    rec[917:921] = bytes([year & 0xFF, year >> 8, day, month])
    rec[925] = ord("?")
    return bytes(rec)


def sample():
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


def made_up_user(rnd, i, dropped, cut):
    first, last = rnd.choice(FIRST), rnd.choice(LAST)
    text_a = f"{first}{i}"
    text_b = f"{first.capitalize()} {last}"
    if rnd.random() < dropped:
        if rnd.random() < 0.5:
            text_a = rnd.choice(["", "   "])
        else:
            text_b = ""
    long_texts = rnd.random() < cut
    text_c = ("Remembers every line of the old manual. " * 2)[:70] \
        if long_texts else f"Joined in {1990 + i % 30}."
    slots = []
    for j in range(4):
        if long_texts and j == 1:
            name = "workshop-north"  # 14 bytes: more than 1.81wb keeps
        else:
            name = rnd.choice(["home", "lab", "ship", ""]) if j < 2 else ""
        texts = [f"Note {k} of slot {j}" if name else "" for k in range(3)]
        slots.append((name, texts))
    return text_a, text_b, text_c, slots


def installation(args):
    rnd = random.Random(args.seed)
    out = pathlib.Path(args.directory)
    out.mkdir(parents=True, exist_ok=True)
    data = bytearray()
    for i in range(args.users):
        a, b, c, slots = made_up_user(rnd, i, args.dropped, args.cut)
        if args.layout == "1.0x":
            data += old_user(a, b, c, slots)
        else:
            data += previous_user(a or "user", b or "User", c, slots,
                                  (2001, 1 + i % 12, 1 + i % 28))
    (out / "USERS.ZEM").write_bytes(bytes(data))
    if args.layout == "1.0x":
        here = pathlib.Path(__file__).with_name("sample-1.0x")
        for name in ("ACTION.ZEM", "TALKTYPE.ZEM"):
            (out / name).write_bytes((here / name).read_bytes())
    print(f"{out}: {args.users} users in the {args.layout} layout")


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("directory", nargs="?")
    parser.add_argument("--users", type=int, default=1000)
    parser.add_argument("--layout", choices=["1.0x", "1.80wb"], default="1.0x")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--dropped", type=float, default=0.05)
    parser.add_argument("--cut", type=float, default=0.1)
    args = parser.parse_args()
    if not 0 <= args.users <= 32767:
        parser.error("--users: 0 to 32767")
    if args.directory is None:
        sample()
    else:
        installation(args)


if __name__ == "__main__":
    main()
