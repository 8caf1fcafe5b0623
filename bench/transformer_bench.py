#!/usr/bin/env python3
"""Training speed of the Transformer sample on one thread, run through its launcher.

Configurations:
  C3-small  language model, 2 layers, d 64, 4 heads, FNN 128, vocabulary 20,
            47 lines of 12 words a batch (517 target words a step)
  base-LM   language model, 6 layers, d 512, 8 heads, FNN 2048, vocabulary 10000,
            64 lines of 65 words a batch (64 x 64 positions)
  base-MT   translation, 6+6 layers, d 512, 8 heads, FNN 2048, vocabularies
            10000/10000, 128 pairs of 32 source words and 33 target words
            (32 decoder positions) a batch
All train with Adam. The launcher runs twice per configuration, with a short and a
long step limit, on a synthetic corpus written here; the difference of the two runs'
elapsed times and target-word counts gives the training words per second after the
warm-up, and the peak resident memory is the long run's. The launcher prints elapsed
times to a tenth of a second, so the small configuration times 1000 steps (several
seconds) to keep that rounding near one per cent.

Usage: bench/transformer_bench.py [--launcher build/release/transformer]
                                  [--configs C3-small,base-LM,base-MT]
                                  [--steps N] [--warmup N] [--mem] [--workdir DIR]
--mem runs the model in its own memory pool (-mem -memsize 1024).
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FINAL = re.compile(r"\[INFO\] lr=[^,]*, elapsed=([0-9.]+)s, step=(\d+), epoch=\d+, word=(\d+), ")

CONFIGS = {
    "C3-small": dict(mt=False, options="-nlayer 2 -d 64 -nhead 4 -fnnh 128 -vsize 20 -vsizetgt 20 "
                     "-sbatch 47 -wbatch 517", vocab=20, rows=47, src=0, tgt=12, steps=1000, warmup=20),
    "base-LM": dict(mt=False, options="-nlayer 6 -d 512 -nhead 8 -fnnh 2048 -vsize 10000 -vsizetgt 10000 "
                    "-sbatch 64 -wbatch 4096", vocab=10000, rows=64, src=0, tgt=65, steps=4, warmup=1),
    "base-MT": dict(mt=True, options="-nlayer 6 -d 512 -nhead 8 -fnnh 2048 -vsize 10000 -vsizetgt 10000 "
                    "-sbatch 127 -wbatch 4096", vocab=10000, rows=128, src=32, tgt=33, steps=4, warmup=1),
}
COMMON = "-adam -lrate 1 -nwarmup 4000 -nepoch 1 -maxlen 128"


def corpus(fn, c, lines, rng):
    with open(fn, "w") as f:
        for _ in range(lines):
            tgt = " ".join(str(rng.randrange(1, c["vocab"])) for _ in range(c["tgt"]))
            if c["mt"]:
                src = " ".join(str(rng.randrange(1, c["vocab"])) for _ in range(c["src"]))
                f.write(src + " ||| " + tgt + "\n")
            else:
                f.write(tgt + "\n")


def run(launcher, train, c, steps, extra):
    """elapsed seconds, target words and peak RSS (MB) of one training run"""
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    args = [launcher, "-train", train, "-nstep", str(steps), "-model", train + ".model"]
    args += (c["options"] + " " + COMMON).split() + (["-mt"] if c["mt"] else []) + extra
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    err = proc.stderr.read().decode()
    _, status, usage = os.wait4(proc.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("the launcher failed:\n" + err)
    found = FINAL.findall(err)
    if not found:
        sys.exit("no final line in:\n" + err)
    elapsed, step, words = found[-1]
    if int(step) != steps:
        sys.exit("the corpus is too small for %d steps" % steps)
    return float(elapsed), int(words), usage.ru_maxrss / 1024.0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--launcher", default=os.path.join(ROOT, "build", "release", "transformer"))
    ap.add_argument("--configs", default="C3-small,base-LM,base-MT")
    ap.add_argument("--steps", type=int, default=0, help="timed steps (0: the configuration's own)")
    ap.add_argument("--warmup", type=int, default=0, help="warm-up steps (0: the configuration's own)")
    ap.add_argument("--mem", action="store_true", help="the model's own memory pool")
    ap.add_argument("--workdir", default=None)
    a = ap.parse_args()
    work = a.workdir or tempfile.mkdtemp(prefix="transformer-bench.")
    rng = random.Random(1)
    for name in a.configs.split(","):
        c = CONFIGS[name]
        steps = a.steps or c["steps"]
        warmup = a.warmup or c["warmup"]
        train = os.path.join(work, name + ".txt")
        corpus(train, c, (steps + warmup + 1) * c["rows"], rng)
        extra = ["-mem", "-memsize", "1024"] if a.mem else []
        t0, w0, _ = run(a.launcher, train, c, warmup, extra)
        t1, w1, rss = run(a.launcher, train, c, warmup + steps, extra)
        dt = t1 - t0
        print("RESULT %-9s%s %10.1f words/s %9.1f ms/step  peak RSS %7.1f MB  (%d steps, %d words, %.1fs)"
              % (name, " -mem" if a.mem else "", (w1 - w0) / dt if dt > 0 else float("nan"), 1000.0 * dt / steps, rss, steps, w1 - w0, dt))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
