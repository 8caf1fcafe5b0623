#!/usr/bin/env python3
"""Writes small synthetic corpora for the Transformer sample.

Language model (lm/): every line holds 12 word ids; its first half is 6 words drawn
uniformly from 1 .. 19 and its second half repeats the first. Of the 11 words a
model predicts per line, 5 are uniform over 19 words and 6 are determined, so the
ideal perplexity is 19^(5/11), about 3.81. Use -vsize 20 -vsizetgt 20.

Translation (mt/): every line is "source ||| target", the source 4 to 8 words drawn
from 3 .. 19 and the target the word 1, the same words and the word 2 twice (the
last target word is never predicted). A model that copies reaches a perplexity of
1; the trainer's printed perplexities are squared. Use -vsize 20 -vsizetgt 20.

Writes <out>/lm/train.txt, <out>/lm/test.txt, <out>/mt/train.txt, <out>/mt/test.txt.

Usage: scripts/transformer_corpus.py [--out DIR] [--train LINES] [--test LINES] [--seed S]
"""
import argparse
import os
import random


def lm_line(rng):
    half = [rng.randint(1, 19) for _ in range(6)]
    return " ".join(str(w) for w in half + half)


def mt_line(rng):
    src = [rng.randint(3, 19) for _ in range(rng.randint(4, 8))]
    tgt = [1] + src + [2, 2]
    return " ".join(map(str, src)) + " ||| " + " ".join(map(str, tgt))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default="transformer-corpus")
    ap.add_argument("--train", type=int, default=4000)
    ap.add_argument("--test", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    for kind, make in (("lm", lm_line), ("mt", mt_line)):
        os.makedirs(os.path.join(a.out, kind), exist_ok=True)
        for name, lines in (("train.txt", a.train), ("test.txt", a.test)):
            with open(os.path.join(a.out, kind, name), "w") as f:
                for _ in range(lines):
                    f.write(make(rng) + "\n")
    print("wrote %s/{lm,mt}/{train,test}.txt (%d and %d lines)" % (a.out, a.train, a.test))


if __name__ == "__main__":
    main()
