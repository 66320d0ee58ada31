#!/usr/bin/env python3
"""The texts of the Windows release as an operator reads them.

windows_texts.py TEXTS BIN SOURCE

TEXTS holds the Windows texts (OLDTOCUR.TXT, PRVTOCUR.TXT, ZEMDUMP.TXT,
README.txt), BIN the folders of the .exe files, SOURCE the source tree.
Each text must hold no word that is only Linux's. Each command that a
RECOVERY section (or README.txt's Recovery) gives at the prompt "C:\\ZEM>"
is run under Wine's cmd, in a batch file, on the state its entry is
written for, and must reach the state it promises; every command given
there must be run by some case below.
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
    r"\bgroups?\b",
]


def fail(why):
    print("windows texts: " + why, file=sys.stderr)
    sys.exit(1)


def read(name):
    with open(os.path.join(TEXTS, name), "rb") as f:
        return f.read().decode("utf-8").replace("\r\n", "\n")


def check_words():
    for name in ["OLDTOCUR.TXT", "PRVTOCUR.TXT", "ZEMDUMP.TXT", "README.txt"]:
        text = read(name)
        for n, line in enumerate(text.split("\n"), 1):
            for word in UNIX_ONLY:
                if re.search(word, line):
                    fail("%s line %d holds %r: %s" % (name, n, word, line))


# --- The recovery commands ---------------------------------------------

def recovery(name):
    """The lines of the text's recovery part."""
    lines = read(name).split("\n")
    if name.endswith(".TXT"):
        start = lines.index("RECOVERY")
        end = next(i for i in range(start + 1, len(lines))
                   if lines[i] and not lines[i][0].isspace())
    else:
        start = lines.index("Recovery")
        end = len(lines)
    return lines[start:end]


PROMPT = re.compile(r"^\s*C:\\ZEM> (.*)$")


def commands_under(lines, heading, headings):
    """The commands of the entry whose heading begins with heading: up to
    the next heading of the list."""
    starts = [i for i, l in enumerate(lines) if l.strip().startswith(heading)]
    if len(starts) != 1:
        fail("no single entry %r in the recovery" % heading)
    at = starts[0] + 1
    got = []
    while at < len(lines):
        stripped = lines[at].strip()
        if any(stripped.startswith(h) for h in headings if h != heading):
            break
        m = PROMPT.match(lines[at])
        if m:
            got.append(m.group(1).strip())
        at += 1
    return got


def files(d):
    got = {}
    for n in sorted(os.listdir(d)):
        with open(os.path.join(d, n), "rb") as f:
            got[n] = f.read()
    return got


def run_batch(folder, commands):
    """Runs the commands in a batch file under Wine's cmd in folder; each
    must end with status 0."""
    lines = ["@echo off"]
    for c in commands:
        lines += [c, "if errorlevel 1 exit /b 1"]
    batch = os.path.join(os.path.dirname(folder), "recovery.bat")
    with open(batch, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode())
    env = dict(os.environ)
    env["WINEPATH"] = ";".join("Z:" + os.path.join(BIN, p).replace("/", "\\")
                               for p in PROGRAMS)
    r = subprocess.run([WINE, "cmd", "/c", "Z:" + batch.replace("/", "\\")],
                       cwd=folder, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return r.returncode, r.stdout.decode("utf-8", "replace")


class Installation:
    """A made-up installation, its users before the upgrade, and its
    upgrade as the program makes it in a folder of its own."""

    def __init__(self, work, program):
        self.program = program
        self.source = os.path.join(work, program + "-source")
        if program == "oldtocur":
            shutil.copytree(os.path.join(SOURCE, "examples", "sample-1.0x"),
                            self.source)
        else:
            subprocess.run([sys.executable,
                            os.path.join(SOURCE, "examples",
                                         "make-sample-users.py"),
                            self.source, "--users", "20", "--layout",
                            "1.80wb"], check=True, stdout=subprocess.DEVNULL)
        self.users = files(self.source)["USERS.ZEM"]
        self.upgraded = os.path.join(work, program + "-upgraded")
        shutil.copytree(self.source, self.upgraded)
        status, out = run_batch(self.upgraded, [program + ".exe"])
        if status != 0:
            fail(program + ".exe did not upgrade the sample:\n" + out)
        self.result = files(self.upgraded)

    def copy(self, work, name, of_upgraded=False):
        d = os.path.join(work, name)
        shutil.copytree(self.upgraded if of_upgraded else self.source, d)
        return d


def cases(inst):
    """(heading, what, setup, commands, end): setup(folder) makes the state;
    commands are the entry's own, by their first word, in order; end is
    the files the folder must then hold."""
    prog = inst.program + ".exe"
    older = b"an older backup"
    upgraded = dict(inst.result)

    def read_only_old(d):
        with open(os.path.join(d, "USERS.OLD"), "wb") as f:
            f.write(older)
        os.chmod(os.path.join(d, "USERS.OLD"), 0o444)
        with open(os.path.join(d, "USERS.NEW"), "wb") as f:
            f.write(b"left by a run cut short")

    def linked_old(d):
        os.link(os.path.join(d, "USERS.ZEM"), os.path.join(d, "USERS.OLD"))
        with open(os.path.join(d, "USERS.NEW"), "wb") as f:
            f.write(b"left by a run cut short")

    def cut_swap(d):
        os.rename(os.path.join(d, "USERS.ZEM"), os.path.join(d, "USERS.NEW"))

    first = "USERS.NEW present beside USERS.ZEM and USERS.OLD"
    second = "USERS.ZEM missing, USERS.OLD and USERS.NEW present"
    third = "USERS.ZEM is already a ZEM v1.81wb user file!"
    return [
        (first, "a read-only older USERS.OLD", read_only_old, False,
         ["ren", prog], dict(upgraded, **{"USERS.OLDER": older})),
        (first, "USERS.OLD a hard link to USERS.ZEM", linked_old, False,
         ["del", prog], upgraded),
        (second, "a swap cut between its renames", cut_swap, True,
         ["zemdump.exe", "ren"], upgraded),
        (third, "an upgraded installation, upgraded again", lambda d: None,
         True, ["ren", "ren", prog, "zemdump.exe", "del"], upgraded),
    ]


def check_recovery(name, inst, work):
    lines = recovery(name)
    all_commands = [PROMPT.match(l).group(1).strip() for l in lines
                    if PROMPT.match(l)]
    if not all_commands:
        fail(name + ": no command in its recovery")
    table = cases(inst)
    headings = sorted({c[0] for c in table})
    used = set()
    for n, (heading, what, setup, of_upgraded, words, end) in enumerate(table):
        entry = commands_under(lines, heading, headings)
        # The entry's commands that begin with the words, in its order.
        run, at = [], 0
        for w in words:
            while at < len(entry) and entry[at].split()[0] != w:
                at += 1
            if at == len(entry):
                fail("%s: %s: no %s command, in order, in %r" % (
                    name, what, w, entry))
            run.append(entry[at])
            at += 1
        folder = inst.copy(work, "%s-%d" % (name, n), of_upgraded)
        setup(folder)
        status, out = run_batch(folder, run)
        if status != 0:
            fail("%s: %s: %r ended with status %d:\n%s" % (name, what, run,
                                                          status, out))
        got = files(folder)
        if got != end:
            fail("%s: %s: after %r the folder holds %s, not %s" % (
                name, what, run, sorted(got), sorted(end)))
        used.update(run)
    left = [c for c in all_commands if c not in used]
    if left:
        fail("%s: commands no case runs: %r" % (name, left))
    print("%s: %d commands of the recovery run under Wine's cmd" % (
        name, len(all_commands)))


def main():
    check_words()
    print("windows texts: no word that is only Linux's")
    work = tempfile.mkdtemp()
    try:
        for program in ["oldtocur", "prvtocur"]:
            inst = Installation(work, program)
            check_recovery(program.upper() + ".TXT", inst, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
