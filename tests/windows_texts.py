#!/usr/bin/env python3
"""The texts of the Windows release as an operator reads them.

windows_texts.py TEXTS BIN SOURCE

TEXTS holds the Windows texts (OLDTOCUR.TXT, PRVTOCUR.TXT, ZEMDUMP.TXT,
README.txt), BIN the folders of the .exe files, SOURCE the source tree.
Each text must hold no word that is only Linux's. Each command that a
RECOVERY section, or README.txt anywhere, gives at a prompt such as
"C:\\ZEM>" is run under Wine's cmd, in a batch file, on the state its
entry is written for, and must reach the state it promises; every command
given there must be run by some case below (but a PowerShell line, which
Wine cannot run, and whose text alone is read). Nothing is on the path but
Windows' own: the .exe files lie in the installation's folder, where
README.txt has them copied, and a command that runs one elsewhere must
name it by its path. C: is a drive of Wine's
mapped to a scratch folder for the run, and subst, which maps nothing
under Wine, is done by a link in the prefix's dosdevices, as Wine keeps
its drives.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

TEXTS, BIN, SOURCE = (os.path.abspath(a) for a in sys.argv[1:4])
PROGRAMS = ["oldtocur", "prvtocur", "zemdump"]
WINE = os.environ.get("ZEM_WINE", "wine")

# What only Linux has or says: commands, accounts, modes, inodes,
# signals, its paths.
UNIX_ONLY = [
    r"\bls\b", r"\bmv\b", r"\brm\b", r"\bcp\b", r"\bchmod\b", r"\bchown\b",
    r"\bsudo\b", r"\broot\b", r"\baccounts?\b", r"\binodes?\b",
    r"\bmode 0[0-7]+", r"(?<![+\w-])0[0-7]{3}\b", r"\bumask\b", r"\bsignals?\b",
    r"\bSIG[A-Z]+\b", r"\bkill\b", r"\bterminal\b", r"/srv\b", r"/tmp\b",
    r"/proc\b", r"/usr\b", r"\$ ", r"\bupper case\b",
    r"exactly as written", r"\bman\b", r"\bhead\b",
    r"\bfstatfs\b", r"protected_hardlinks", r"\bsetuid\b", r"\buid\b",
    r"\bgroups?\b", r"start-zem", r"\biconv\b", r"`",
    r"\bdirector(y|ies)\b",
]


def check_layout(name, text):
    """A manual is a plain text: no man page header or footer, no line
    wider than 80 columns but a command's, and no word split at a line end (a break after a
    real hyphen, as in read-only, is one the word has)."""
    lines = text.split("\n")
    # A command at a prompt is one line, however wide: copied, it runs.
    for n, line in enumerate(lines, 1):
        if len(line) > 80 and not PROMPT.match(line):
            fail("%s line %d is %d wide: %s" % (name, n, len(line), line))
    if any(re.match(r"^[A-Z]+\(1\)\s", l) or re.search(r"\s[A-Z]+\(1\)$", l)
           for l in lines):
        fail("%s has a manual page's header or footer" % name)
    with open(os.path.join(SOURCE, "man", name[:-4].lower() + ".1"),
              encoding="utf-8") as f:
        source = f.read().replace("\\-", "-")
    words = set(re.findall(r"[A-Za-z]+-[A-Za-z]+", source))
    for n, line in enumerate(lines, 1):
        m = re.search(r"([A-Za-z]+)-$", line)
        if not m or n == len(lines):
            continue
        following = lines[n].split()
        if not following:
            continue
        rest = re.match(r"[A-Za-z]*", following[0]).group(0)
        if m.group(1) + "-" + rest not in words:
            fail("%s line %d splits a word at its end: %s" % (name, n, line))


def fail(why):
    print("windows texts: " + why, file=sys.stderr)
    sys.exit(1)


def read(name):
    with open(os.path.join(TEXTS, name), "rb") as f:
        return f.read().decode("utf-8").replace("\r\n", "\n")


def check_words():
    for name in ["OLDTOCUR.TXT", "PRVTOCUR.TXT", "ZEMDUMP.TXT", "README.txt"]:
        text = read(name)
        if name.endswith(".TXT"):
            check_layout(name, text)
        for n, line in enumerate(text.split("\n"), 1):
            for word in UNIX_ONLY:
                if re.search(word, line):
                    fail("%s line %d holds %r: %s" % (name, n, word, line))


# --- The recovery commands ---------------------------------------------

PROMPT = re.compile(r"^\s*([A-Z]:\\[^>]*)> (.*)$")


def part(name):
    """The lines whose commands are run: the RECOVERY section of a page,
    the whole of README.txt."""
    lines = read(name).split("\n")
    if name.endswith(".TXT"):
        start = lines.index("RECOVERY")
        end = next(i for i in range(start + 1, len(lines))
                   if lines[i] and not lines[i][0].isspace())
        return lines[start:end]
    return lines


def commands_under(lines, heading, headings):
    """The (prompt, command) pairs of the entry whose heading begins with
    heading: up to the next heading of the list."""
    starts = [i for i, l in enumerate(lines) if l.strip().startswith(heading)]
    if len(starts) != 1:
        fail("no single entry %r" % heading)
    got = []
    for line in lines[starts[0] + 1:]:
        stripped = line.strip()
        if any(stripped.startswith(h) for h in headings if h != heading):
            break
        m = PROMPT.match(line)
        if m:
            got.append((m.group(1), m.group(2).strip()))
    return got


def tree(d):
    """Every file under d, by its path from d, with its bytes."""
    got = {}
    for top, _, names in os.walk(d):
        for n in names:
            path = os.path.join(top, n)
            with open(path, "rb") as f:
                got[os.path.relpath(path, d).replace(os.sep, "/")] = f.read()
    return got


def put(d, files):
    for rel, data in files.items():
        path = os.path.join(d, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def dosdevices():
    prefix = os.environ.get("WINEPREFIX",
                            os.path.join(os.path.expanduser("~"), ".wine"))
    return os.path.join(prefix, "dosdevices")


def free_letter():
    for c in "rqponkjihgfe":
        if not os.path.lexists(os.path.join(dosdevices(), c + ":")):
            return c
    fail("no free drive letter in " + dosdevices())


class Drive:
    """A drive letter of Wine's, a link to folder, for as long as it is
    held."""

    def __init__(self, folder):
        self.letter = free_letter()
        self.link = os.path.join(dosdevices(), self.letter + ":")
        os.symlink(folder, self.link)

    def close(self):
        if os.path.lexists(self.link):
            os.unlink(self.link)


def run_batch(cwd, commands, allowed=None):
    """Runs the commands in a batch file under Wine's cmd, started in the
    Windows folder cwd; each must end with a status of at most its
    allowed one (0 unless given)."""
    allowed = allowed or [0] * len(commands)
    lines = ["@echo off", "cd /d " + cwd]
    for c, most in zip(commands, allowed):
        lines += [c, "if errorlevel %d exit /b 1" % (most + 1)]
    lines.append("exit /b 0")
    fd, batch = tempfile.mkstemp(suffix=".bat")
    with os.fdopen(fd, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode())
    env = dict(os.environ)
    env.pop("WINEPATH", None)
    try:
        r = subprocess.run([WINE, "cmd", "/c",
                            "Z:" + batch.replace("/", "\\")],
                           env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    finally:
        os.unlink(batch)
    return r.returncode, r.stdout.decode("utf-8", "replace")


def host(path):
    return "Z:" + path.replace("/", "\\")


class Installation:
    """A made-up installation, and its upgrade as the program makes it."""

    def __init__(self, work, program):
        self.program = program
        d = os.path.join(work, program + "-source")
        if program == "oldtocur":
            shutil.copytree(os.path.join(SOURCE, "examples", "sample-1.0x"), d)
        else:
            subprocess.run([sys.executable,
                            os.path.join(SOURCE, "examples",
                                         "make-sample-users.py"),
                            d, "--users", "20", "--layout", "1.80wb"],
                           check=True, stdout=subprocess.DEVNULL)
        self.source = tree(d)
        status, out = run_batch(host(d), [host(exe_path(program))])
        if status != 0:
            fail(program + ".exe did not upgrade the sample:\n" + out)
        self.upgraded = tree(d)


def exe_path(program):
    return os.path.join(BIN, program, program + ".exe")


def exes():
    """The three programs, as README.txt has them copied into the
    installation's folder."""
    got = {}
    for p in PROGRAMS:
        with open(exe_path(p), "rb") as f:
            got[p + ".exe"] = f.read()
    return got


def inside(prefix, files):
    return {prefix + "/" + k: v for k, v in files.items()}


def without(files, *names):
    return {k: v for k, v in files.items() if k not in names}


class Case:
    """A state, the commands of an entry to run on it (each named by its
    start: the whole command or its first words), and the files the scratch
    folder must then hold; C:\\ is the scratch folder."""

    def __init__(self, heading, what, start, commands, end, setup=None,
                 programs=True):
        self.heading, self.what, self.start = heading, what, start
        self.commands, self.end, self.setup = commands, end, setup
        # The programs lie in the installation's folder before and, but
        # where the case says otherwise itself, after.
        if programs:
            for folder in ("ZEM", LONG + "/ZEM"):
                if any(k.startswith(folder + "/") for k in start):
                    self.start = dict(self.start, **inside(folder, exes()))
                if any(k.startswith(folder + "/") for k in end):
                    self.end = dict(self.end, **inside(folder, exes()))


LONG = "/".join(c * 60 for c in "abcde")  # more than 260 with C:\...


def cases_of(name, old, prv):
    """The cases for the text name, with the installations of each
    program."""
    older = b"an older backup"
    leftover = b"left by a run cut short"
    S, U = old.source, old.upgraded
    read_only = {"USERS.OLD": 0o444, "USERS.NEW": 0o444}

    def read_only_old(root):
        put(root, {"ZEM/USERS.OLD": older})
        os.chmod(os.path.join(root, "ZEM/USERS.OLD"), 0o444)

    def read_only_new(root):
        put(root, {"ZEM/USERS.NEW": leftover})
        os.chmod(os.path.join(root, "ZEM/USERS.NEW"), 0o444)

    def linked_old(root):
        os.link(os.path.join(root, "ZEM/USERS.ZEM"),
                os.path.join(root, "ZEM/USERS.OLD"))

    def cut_swap(root):
        os.rename(os.path.join(root, "ZEM/USERS.ZEM"),
                  os.path.join(root, "ZEM/USERS.NEW"))

    def leftover_new(root):
        put(root, {"ZEM/USERS.NEW": leftover})

    notes = b"the operator's notes"

    # A run without ACTION.ZEM, which then is put back.
    def mended_action(root):
        action = os.path.join(root, "ZEM/ACTION.ZEM")
        with open(action, "rb") as f:
            kept = f.read()
        os.unlink(action)
        run_batch(host(os.path.join(root, "ZEM")), ["oldtocur.exe"], [1])
        with open(action, "wb") as f:
            f.write(kept)

    # The catalogue built alone in a folder of its own, and copied over.
    def catalogue_alone(heading):
        return Case(heading, "a catalogue built alone once its source is "
                    "mended", inside("ZEM", old.source),
                    ["mkdir", "copy", "copy", "cd",
                     ("C:\\ZEM\\oldtocur.exe", 1), "copy", "cd"],
                    dict(inside("ZEM", old.upgraded), **inside("ZEMCAT", {
                        "ACTION.ZEM": old.source["ACTION.ZEM"],
                        "TALKTYPE.ZEM": old.source["TALKTYPE.ZEM"],
                        "ACTIONS.ZEM": old.upgraded["ACTIONS.ZEM"]})),
                    mended_action)

    # An ACTIONS.NEW of the operator's, renamed out of the way.
    def new_in_the_way(heading):
        return Case(heading, "an ACTIONS.NEW of the operator's",
                    inside("ZEM", dict(old.source, **{"ACTIONS.NEW": notes})),
                    ["ren"],
                    inside("ZEM", dict(old.source, **{"ACTIONS.KPT": notes})))

    def without_action(root):
        os.unlink(os.path.join(root, "ZEM/ACTION.ZEM"))
        run_batch(host(os.path.join(root, "ZEM")), ["oldtocur.exe"], [1])
    del read_only

    if name != "README.txt":
        inst = old if name == "OLDTOCUR.TXT" else prv
        S, U, prog = inst.source, inst.upgraded, inst.program + ".exe"
        first = "USERS.NEW present beside USERS.ZEM and USERS.OLD"
        second = "USERS.ZEM missing, USERS.OLD and USERS.NEW present"
        third = "USERS.ZEM is already a ZEM v1.81wb user file (a: ...)!"
        return [
            Case(first, "a read-only older USERS.OLD",
                 inside("ZEM", S), ["ren", prog],
                 inside("ZEM", dict(U, **{"USERS.OLDER": older})),
                 lambda r: (read_only_old(r), leftover_new(r))),
            Case(first, "USERS.OLD a hard link to USERS.ZEM",
                 inside("ZEM", S), ["del", prog], inside("ZEM", U),
                 lambda r: (linked_old(r), leftover_new(r))),
            Case(second, "a swap cut between its renames", inside("ZEM", U),
                 [("zemdump.exe", 3), "ren", "zemdump.exe"], inside("ZEM", U),
                 cut_swap),
            Case(third, "an upgraded installation, upgraded again",
                 inside("ZEM", U), ["ren", "ren", prog, "zemdump.exe", "del"],
                 inside("ZEM", U)),
            Case(third, "the way back with USERS.181 taken",
                 inside("ZEM", dict(U, **{"USERS.181": older})),
                 [("ren", 1), ("ren", 1)],
                 inside("ZEM", dict(U, **{"USERS.181": older}))),
        ] + ([] if name != "OLDTOCUR.TXT" else [
            new_in_the_way("ACTIONS.NEW present"),
            catalogue_alone("A message of the catalogue stage, status 1"),
        ])
    backup = inside("ZEM-BEFORE-UPGRADE", S)
    return [
        Case("1. Stop ZEM", "the backup", inside("ZEM", S), ["xcopy", "cd"],
             dict(inside("ZEM", S),
                  **inside("ZEM-BEFORE-UPGRADE", dict(S, **exes())))),
        Case("2. See which program", "the plan", inside("ZEM", S),
             [("zemdump.exe", 1)], inside("ZEM", S)),
        Case("3. Clear the blockers", "a read-only older USERS.OLD",
             inside("ZEM", S), ["ren"],
             inside("ZEM", dict(S, **{"USERS.OLDER": older})), read_only_old),
        Case("3. Clear the blockers", "USERS.OLD a hard link to USERS.ZEM",
             inside("ZEM", S), ["del USERS.OLD"], inside("ZEM", S), linked_old),
        Case("3. Clear the blockers", "a read-only leftover USERS.NEW",
             inside("ZEM", S), ["attrib", "del USERS.NEW"], inside("ZEM", S),
             read_only_new),
        Case("4. Run the program", "oldtocur", inside("ZEM", S),
             ["oldtocur.exe"], inside("ZEM", U)),
        Case("4. Run the program", "prvtocur", inside("ZEM", prv.source),
             ["prvtocur.exe"], inside("ZEM", prv.upgraded)),
        Case("4. Run the program", "oldtocur in a batch file",
             inside("ZEM", S), ["oldtocur.exe &&"], inside("ZEM", U)),
        Case("5. Prove", "the proof", inside("ZEM", U), ["zemdump.exe"],
             inside("ZEM", U)),
        Case("6. Start ZEM, then tidy up", "the tidying",
             dict(inside("ZEM", dict(U, **exes())), **backup),
             ["del", "del", "rmdir"], inside("ZEM", without(U, "USERS.OLD")),
             programs=False),
        Case("7. Going back", "the way back",
             dict(inside("ZEM", dict(U, **exes())), **backup),
             ["ren", "xcopy"],
             dict(dict(inside("ZEM", S), **backup),
                  **inside("ZEM-UPGRADED", dict(U, **exes()))),
             programs=False),
        Case("USERS.NEW beside USERS.ZEM and USERS.OLD",
             "a read-only older USERS.OLD", inside("ZEM", S),
             ["ren", "oldtocur.exe"],
             inside("ZEM", dict(U, **{"USERS.OLDER": older})),
             lambda r: (read_only_old(r), leftover_new(r))),
        Case("USERS.NEW beside USERS.ZEM, no USERS.OLD", "a stopped run",
             inside("ZEM", S), ["oldtocur.exe"], inside("ZEM", U),
             leftover_new),
        Case("No USERS.ZEM, but USERS.OLD and USERS.NEW",
             "a swap cut between its renames", inside("ZEM", U),
             [("zemdump.exe", 3), "ren", "zemdump.exe"], inside("ZEM", U),
             cut_swap),
        Case("\"Can't open USERS.NEW!!\"", "a read-only leftover USERS.NEW",
             inside("ZEM", S), ["attrib", "del", "oldtocur.exe"],
             inside("ZEM", U), read_only_new),
        Case("\"Can't open USERS.ZEM!!\"", "USERS.ZEM gone",
             dict(inside("ZEM", without(S, "USERS.ZEM")), **backup),
             ["copy", "oldtocur.exe"], dict(inside("ZEM", U), **backup)),
        Case("\"USERS.ZEM is already a ZEM v1.81wb user file (a: ...)!!\"",
             "upgraded again",
             inside("ZEM", U),
             ["ren", "ren", "oldtocur.exe", "zemdump.exe", "del"],
             inside("ZEM", U)),
        Case("\"USERS.ZEM is already a ZEM v1.81wb user file (a: ...)!!\"",
             "the way back with USERS.181 taken",
             inside("ZEM", dict(U, **{"USERS.181": older})),
             [("ren", 1), ("ren", 1)],
             inside("ZEM", dict(U, **{"USERS.181": older}))),
        Case("\"Can't open ACTION.ZEM!!\"", "a catalogue without actions",
             dict(inside("ZEM", S), **backup),
             ["copy", "ren", "ren", "echo y|", "zemdump.exe", "del"],
             dict(inside("ZEM", U), **backup), without_action),
        catalogue_alone("A message of the catalogue stage with status 1"),
        new_in_the_way("ACTIONS.NEW in the folder"),
        Case("A folder with a long path", "a path of more than 260",
             inside(LONG + "/ZEM", S),
             ["subst M:", "M:", ("zemdump.exe", 1), "oldtocur.exe",
              "zemdump.exe", "C:", "subst M: /d"],
             inside(LONG + "/ZEM", U)),
    ]


def pick(entry, starts, what):
    """The entry's commands that starts name (each the command's start, or
    its start and the highest status it may end with), in the entry's
    order."""
    run, at = [], 0
    for wanted in starts:
        start, most = wanted if isinstance(wanted, tuple) else (wanted, 0)
        while at < len(entry) and not (
                entry[at][1] == start or entry[at][1].startswith(start + " ")
                or (start.endswith("|") and entry[at][1].startswith(start))):
            at += 1
        if at == len(entry):
            fail("%s: no %r command, in order, in %r" % (what, start, entry))
        run.append((entry[at][0], entry[at][1], most))
        at += 1
    return run


def run_case(case, commands, root):
    """Runs the (prompt, command, most) triples with C: mapped to root and
    subst done by a link."""
    c_drive = Drive(root)
    mapped = []
    try:
        def windows(text):
            return re.sub(r"\bC:", c_drive.letter.upper() + ":", text)

        batch, allowed, cwd = [], [], None
        for prompt, command, most in commands + [(None, None, 0)]:
            m = re.match(r'^subst ([A-Z]):( /d|\s+"[^"]*")$', command or "")
            if command is None or m:
                if batch:
                    status, out = run_batch(windows(cwd), batch, allowed)
                    if status != 0:
                        return "%r ended with status %d:\n%s" % (
                            batch, status, out)
                batch, allowed, cwd = [], [], None
                if m and m.group(2) == " /d":
                    mapped.pop().close()
                elif m:
                    # subst maps nothing under Wine: the folder with the
                    # long path instead, as a drive of the prefix.
                    d = Drive(os.path.join(root, LONG, "ZEM"))
                    mapped.append(d)
                    d.drive = m.group(1)
                continue
            for d in mapped:
                prompt = prompt.replace(d.drive + ":", d.letter.upper() + ":")
                command = re.sub(r"\b%s:" % d.drive, d.letter.upper() + ":",
                                 command)
            cwd = cwd or prompt
            batch.append(windows(command))
            allowed.append(most)
        return None
    finally:
        for d in mapped:
            d.close()
        c_drive.close()


def check_text(name, old, prv, work):
    lines = part(name)
    given = [(m.group(1), m.group(2).strip())
             for m in (PROMPT.match(l) for l in lines) if m]
    if not given:
        fail(name + ": no command")
    table = cases_of(name, old, prv)
    headings = sorted({c.heading for c in table})
    used = set()
    for n, case in enumerate(table):
        what = "%s: %s" % (name, case.what)
        entry = commands_under(lines, case.heading, headings)
        commands = pick(entry, case.commands, what)
        root = os.path.join(work, "%s-%d" % (name, n))
        put(root, case.start)
        if case.setup:
            case.setup(root)
        trouble = run_case(case, commands, root)
        if trouble:
            fail(what + ": " + trouble)
        got = tree(root)
        if got != case.end:
            fail("%s: after %r the folder holds %s, not %s" % (
                what, [c[1] for c in commands], sorted(got), sorted(case.end)))
        used.update((c[0], c[1]) for c in commands)
    # A PowerShell line is read, not run: Wine has no PowerShell.
    left = [c for c in given if c not in used and
            not c[1].lower().startswith("powershell ")]
    if left:
        fail("%s: commands no case runs: %r" % (name, left))
    print("%s: its %d commands run under Wine's cmd" % (name, len(given)))


def main():
    check_words()
    print("windows texts: no word that is only Linux's")
    work = tempfile.mkdtemp()
    try:
        old = Installation(work, "oldtocur")
        prv = Installation(work, "prvtocur")
        for name in ["OLDTOCUR.TXT", "PRVTOCUR.TXT", "README.txt"]:
            check_text(name, old, prv, os.path.join(work, "cases"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
