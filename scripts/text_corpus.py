#!/usr/bin/env python3
"""Writes corpora of real English text for the two samples, from the documentation on this machine.

The text is the plain-text documentation found here (the Python release notes under /usr/share/doc
and the GNU manuals under /usr/share/info, each distinct file once, in name order), or the files
given with --source. It is lower-cased and split at blank lines and after '.', '!', '?' or ';' before a
blank; the words of a piece (letters, with inner apostrophes) make one line, a piece of one
word goes in front of the next (a language-model line needs two words) and a piece of more than
55 words is cut into equal lines of at most 55. Lines are 2-55 words long, 13 on average.

words/: the word-id files of both samples. The last --test lines are the test file, the rest the
training file. The 4,999 most frequent words of the training lines get the ids 1 .. 4999 (the more
frequent the lower, ties in alphabetical order) and every other word the unknown word 0: use
-vsize 5000. words/vocab.txt lists the words by id.

chars/: the same lines as characters, for the translation mode: each line "source ||| target",
both the line's characters (a blank between words) as ids; a line of more than 400 characters is
cut at word boundaries first. The 31 most frequent characters get 2 .. 32, every other character 1,
and 0 is never written (a source position of id 0 counts as padding for some trainers): use
-vsize 33 -vsizetgt 33.

Usage: scripts/text_corpus.py [--out DIR] [--test LINES] [--source FILE ...]
"""
import argparse
import collections
import glob
import gzip
import hashlib
import os
import re
import sys

WORD = re.compile(r"[a-z]+(?:'[a-z]+)*")
MAX_WORDS = 55
MAX_CHARS = 400
WORDS = 4999
CHARS = 31


def default_sources():
    found = glob.glob("/usr/share/doc/python3*/NEWS.gz") + glob.glob("/usr/share/doc/python3*/HISTORY.gz")
    found += glob.glob("/usr/share/info/*.info*.gz")
    return sorted(found)


def read_text(sources):
    """the distinct texts of the sources, joined by blank lines"""
    seen, parts = set(), []
    for fn in sources:
        opener = gzip.open if fn.endswith(".gz") else open
        with opener(fn, "rb") as f:
            raw = f.read()
        digest = hashlib.sha1(raw).hexdigest()
        if digest in seen:
            continue
        seen.add(digest)
        parts.append(raw.decode("utf-8", errors="replace"))
    return "\n\n".join(parts)


def word_lines(text):
    lines = []
    held = []
    for para in re.split(r"\n\s*\n", text.lower()):
        for piece in re.split(r"[.!?;]\s", para):
            words = held + WORD.findall(piece)
            held = words if len(words) == 1 else []
            if len(words) < 2:
                continue
            parts = -(-len(words) // MAX_WORDS)
            for k in range(parts):
                lines.append(words[k * len(words) // parts:(k + 1) * len(words) // parts])
    return lines


def ranked(counts, size):
    """the size most frequent keys, the most frequent first, ties in sorted order"""
    return [k for k, _ in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[:size]]


def char_lines(lines):
    """each line as text; a line of more than MAX_CHARS characters cut into the fewest pieces of
    equal word counts that each hold at most MAX_CHARS"""
    out = []
    for words in lines:
        parts = 1
        while True:
            pieces = [" ".join(words[k * len(words) // parts:(k + 1) * len(words) // parts]) for k in range(parts)]
            if max(len(p) for p in pieces) <= MAX_CHARS:
                break
            parts += 1
        out.extend(pieces)
    return out


def write(fn, rows):
    with open(fn, "w") as f:
        for r in rows:
            f.write(r + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default="text-corpus")
    ap.add_argument("--test", type=int, default=500, help="lines of the test files")
    ap.add_argument("--source", nargs="*", default=None, help="text files (.gz read as gzip)")
    a = ap.parse_args()
    sources = a.source if a.source else default_sources()
    if not sources:
        sys.exit("no documentation text found; name files with --source")
    lines = word_lines(read_text(sources))
    if len(lines) <= 2 * a.test:
        sys.exit("the text has only %d lines" % len(lines))
    train, test = lines[:-a.test], lines[-a.test:]

    vocab = ranked(collections.Counter(w for ln in train for w in ln), WORDS)
    wid = {w: i + 1 for i, w in enumerate(vocab)}
    os.makedirs(os.path.join(a.out, "words"), exist_ok=True)
    for name, part in (("train", train), ("test", test)):
        write(os.path.join(a.out, "words", name + ".txt"),
              (" ".join(str(wid.get(w, 0)) for w in ln) for ln in part))
    write(os.path.join(a.out, "words", "vocab.txt"), ["<unk>"] + vocab)

    ctrain, ctest = char_lines(train), char_lines(test)
    alphabet = ranked(collections.Counter(c for ln in ctrain for c in ln), CHARS)
    cid = {c: i + 2 for i, c in enumerate(alphabet)}
    os.makedirs(os.path.join(a.out, "chars"), exist_ok=True)
    for name, part in (("train", ctrain), ("test", ctest)):
        rows = []
        for ln in part:
            ids = " ".join(str(cid.get(c, 1)) for c in ln)
            rows.append(ids + " ||| " + ids)
        write(os.path.join(a.out, "chars", name + ".txt"), rows)

    n = sum(len(ln) for ln in train)
    unk = sum(1 for ln in train for w in ln if w not in wid)
    print("%d source files, %d training lines (%d words, %.1f a line, %.1f%% unknown), %d test lines"
          % (len(sources), len(train), n, n / len(train), 100.0 * unk / n, len(test)))


if __name__ == "__main__":
    main()
