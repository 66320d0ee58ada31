#!/usr/bin/env python3
"""The manual pages as man shows them at 80 columns (MANWIDTH=80: a line
length of 78): no line wider than 80 characters, and no word split at a
line end (a break after a real hyphen, as in read-only, is one the word
has), so that a name or a command copied from a page is whole.

pages.py GROFF PAGE...
"""
import re
import subprocess
import sys


def check(groff, page):
    shown = subprocess.run(
        [groff, "-t", "-man", "-Tutf8", "-rLL=78n", "-P-cbou", page],
        check=True, capture_output=True).stdout.decode("utf-8")
    with open(page, encoding="utf-8") as f:
        source = f.read().replace("\\-", "-")
    words = set(re.findall(r"[A-Za-z]+-[A-Za-z]+", source))
    lines = shown.split("\n")
    trouble = []
    for n, line in enumerate(lines, 1):
        if len(line) > 80:
            trouble.append("line %d is %d wide: %s" % (n, len(line), line))
        m = re.search(r"([A-Za-z]+)[-\u2010]$", line)
        if not m or n == len(lines) or not lines[n].split():
            continue
        rest = re.match(r"[A-Za-z]*", lines[n].split()[0]).group(0)
        if m.group(1) + "-" + rest not in words:
            trouble.append("line %d splits a word: %s" % (n, line))
    return trouble


def main():
    groff, pages = sys.argv[1], sys.argv[2:]
    failed = False
    for page in pages:
        for t in check(groff, page):
            print("%s: %s" % (page, t), file=sys.stderr)
            failed = True
    if failed:
        sys.exit(1)
    print("%d pages within 80 columns, no word split" % len(pages))


main()
