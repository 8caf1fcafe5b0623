#!/usr/bin/env python3
"""Training speed of the feed-forward language model sample, run through its launcher.

One thread, n 5, -esize 256, one hidden layer of 512, -vsize 10000, 512 n-grams a
batch, on a synthetic corpus that scripts/fnnlm_corpus.py writes. For each path
(the hand-written backward pass and -autodiff) the launcher runs twice, with a
short and a long step limit; the difference of the two runs gives the training
words (n-grams) per second after the warm-up. The peak resident memory is the one
of the long run.

Usage: bench/fnnlm_bench.py [--launcher build/release/fnnlm] [--steps 20] [--warmup 3]
                            [--paths hand,autodiff] [--workdir DIR]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

from processor import processor_name

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODEL = ["-n", "5", "-esize", "256", "-hdepth", "1", "-hsize", "512", "-vsize", "10000", "-wbatch", "512",
         "-nepoch", "1"]
FINAL = re.compile(r"\[INFO\] elapsed=([0-9.]+)s, step=(\d+), epoch=\d+, ngram=(\d+), ppl=")


def run(launcher, train, steps, extra):
    """elapsed seconds, n-grams and peak RSS (MB) of one training run"""
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    proc = subprocess.Popen([launcher, "-train", train, "-nstep", str(steps)] + MODEL + extra,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    err = proc.stderr.read().decode()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit("the launcher failed:\n" + err)
    found = FINAL.findall(err)
    if not found:
        sys.exit("no progress line in:\n" + err)
    elapsed, step, ngrams = found[-1]
    if int(step) != steps:
        sys.exit("the corpus is too small for %d steps" % steps)
    return float(elapsed), int(ngrams), usage.ru_maxrss / 1024.0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--launcher", default=os.path.join(ROOT, "build", "release", "fnnlm"))
    ap.add_argument("--steps", type=int, default=20)
    ap.add_argument("--warmup", type=int, default=3)
    ap.add_argument("--paths", default="hand,autodiff")
    ap.add_argument("--workdir", default=None)
    a = ap.parse_args()

    work = a.workdir or tempfile.mkdtemp(prefix="fnnlm-bench.")
    lines = (a.steps + a.warmup + 2) * 512 // 36 + 1
    subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "fnnlm_corpus.py"), "--out", work, "--vocab",
                    "10000", "--train", str(lines), "--test", "1", "--length", "40"], check=True,
                   stdout=subprocess.DEVNULL)
    train = os.path.join(work, "train.txt")
    cpu = processor_name()
    print("processor: %s" % cpu)
    for path in a.paths.split(","):
        extra = ["-autodiff"] if path == "autodiff" else []
        t0, w0, _ = run(a.launcher, train, a.warmup, extra)
        t1, w1, rss = run(a.launcher, train, a.warmup + a.steps, extra)
        rate = (w1 - w0) / (t1 - t0)
        print("RESULT fnnlm %-8s %10.0f words/s  %8.1f ms/step  peak RSS %7.1f MB"
              % (path, rate, 1000.0 * (t1 - t0) / a.steps, rss))


if __name__ == "__main__":
    main()
