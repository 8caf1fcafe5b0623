#!/usr/bin/env python3
"""Writes a small synthetic corpus for the feed-forward language model sample.

The sentences come from a Markov chain over the word ids 0 .. vocab-1: after word w
the next word is (a*w + 1) mod vocab or (a*w + 2) mod vocab, each with probability
1/2, so a model that sees the previous word can reach a perplexity of 2 on every
word it predicts. Writes <out>/train.txt and <out>/test.txt, one sentence of
blank-separated ids per line.

Usage: scripts/fnnlm_corpus.py [--out DIR] [--vocab N] [--train LINES] [--test LINES]
                               [--length WORDS] [--seed S]
"""
import argparse
import os
import random


def sentence(rng, vocab, length):
    w = rng.randrange(vocab)
    words = [w]
    for _ in range(length - 1):
        w = (7 * w + 1 + rng.randrange(2)) % vocab
        words.append(w)
    return " ".join(str(x) for x in words)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default="fnnlm-corpus")
    ap.add_argument("--vocab", type=int, default=64)
    ap.add_argument("--train", type=int, default=2000)
    ap.add_argument("--test", type=int, default=200)
    ap.add_argument("--length", type=int, default=20)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    os.makedirs(a.out, exist_ok=True)
    for name, lines in (("train.txt", a.train), ("test.txt", a.test)):
        with open(os.path.join(a.out, name), "w") as f:
            for _ in range(lines):
                f.write(sentence(rng, a.vocab, a.length) + "\n")
    print("wrote %s/train.txt (%d lines) and %s/test.txt (%d lines), vocabulary %d, ideal perplexity 2"
          % (a.out, a.train, a.out, a.test, a.vocab))


if __name__ == "__main__":
    main()
