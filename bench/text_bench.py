#!/usr/bin/env python3
"""Training speed of the two samples on real English text, side by side with the PyTorch references.

The corpus is the one scripts/text_corpus.py writes from the documentation on this machine: lines of
1-55 words, 5,000 word ids (the 4,999 most frequent words and an unknown word), and the same lines as
characters for the translation mode (33 ids). Configurations, one thread each:
  LM        Transformer language model, 2 layers, d 128, 4 heads, FNN 512, vocabulary 5000,
            -sbatch 1 -wbatch 1024 -adam
  FNN       feed-forward LM, hand-written backward pass: n 4, embedding 64, one hidden layer of 256,
            vocabulary 5000, -wbatch 256
  FNN-auto  the same through -autodiff
  MT-chars  Transformer translation of the lines' characters into themselves, the LM's layers,
            vocabularies 33/33
Each repeat runs our launcher, then the reference (torch_ref_transformer.py or torch_ref_fnnlm.py,
which batch the file exactly as the samples do), over the same training file and step limit. Both
sides' words per second are taken over the same window: from the progress line of step 100 to the
end of training (the reference's own figure; ours from our progress lines). Peak memory is each
process's peak resident set. With --ours-cpu / --ref-cpu each side runs pinned to that core.

Usage: bench/text_bench.py [--configs LM,FNN,FNN-auto,MT-chars] [--steps N] [--repeat R]
                           [--ours-cpu C] [--ref-cpu C] [--build build/release]
                           [--reference-dir DIR] [--python /usr/bin/python3] [--workdir DIR]
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

from processor import processor_name

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
T2T = "-nlayer 2 -d 128 -nhead 4 -fnnh 512 -sbatch 1 -wbatch 1024 -adam -lrate 1 -nwarmup 4000 -nepoch 1 -maxlen 512"
T2T_REF = "--nlayer 2 --d 128 --nhead 4 --fnnh 512 --sbatch 1 --wbatch 1024 --adam 1 --lrate 1 --nwarmup 4000 " \
          "--nepoch 1 --maxlen 512"
FNN = "-n 4 -esize 64 -hdepth 1 -hsize 256 -vsize 5000 -wbatch 256 -lrate 0.01 -minmax 0.08 -nepoch 1"
FNN_REF = "--n 4 --E 64 --hdepth 1 --H 256 --V 5000 --wbatch 256 --lrate 0.01 --minmax 0.08 --nepoch 1"

CONFIGS = {
    "LM": dict(launcher="transformer", data="words", steps=400, ours=T2T + " -vsize 5000 -vsizetgt 5000",
               ref="torch_ref_transformer.py", refopts=T2T_REF + " --mode lm --V 5000 --Vt 5000"),
    "FNN": dict(launcher="fnnlm", data="words", steps=1000, ours=FNN, ref="torch_ref_fnnlm.py", refopts=FNN_REF),
    "FNN-auto": dict(launcher="fnnlm", data="words", steps=1000, ours=FNN + " -autodiff", ref="torch_ref_fnnlm.py",
                     refopts=FNN_REF),
    "MT-chars": dict(launcher="transformer", data="chars", steps=400, ours=T2T + " -mt -vsize 33 -vsizetgt 33",
                     ref="torch_ref_transformer.py", refopts=T2T_REF + " --mode mt --V 33 --Vt 33"),
}
# our progress lines: the transformer's every 100 steps and its final line, the feed-forward sample's
T2T_LINE = re.compile(r"\[INFO\] elapsed=([0-9.]+)s, step=(\d+), epoch=\d+, tword=(\d+), ")
T2T_FINAL = re.compile(r"\[INFO\] lr=[^,]*, elapsed=([0-9.]+)s, step=(\d+), epoch=\d+, word=(\d+), ")
FNN_LINE = re.compile(r"\[INFO\] elapsed=([0-9.]+)s, step=(\d+), epoch=\d+, ngram=(\d+), ppl=")
ENV = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1", MKL_NUM_THREADS="1")


def pinned(cpu, args):
    return (["taskset", "-c", str(cpu)] if cpu is not None else []) + args


def peak_mb(usage):
    return usage.ru_maxrss / 1024.0


def ours(c, a, files, steps):
    """words/s from the step-100 progress line to the end, and peak RSS (MB)"""
    args = [os.path.join(a.build, c["launcher"]), "-train", files["train"], "-nstep", str(steps)] + c["ours"].split()
    if c["launcher"] == "transformer":
        args += ["-model", files["train"] + ".model"]
    proc = subprocess.Popen(pinned(a.ours_cpu, args), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=ENV)
    err = proc.stderr.read().decode(errors="replace")
    _, status, rusage = os.wait4(proc.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("our %s failed:\n%s" % (c["launcher"], err))
    if c["launcher"] == "transformer":
        marks = T2T_LINE.findall(err) + T2T_FINAL.findall(err)
    else:
        marks = FNN_LINE.findall(err)
    marks = [(float(t), int(s), int(w)) for t, s, w in marks]
    first = [m for m in marks if m[1] == 100]
    if not first or marks[-1][1] != steps:
        sys.exit("the corpus is too small for %d steps:\n%s" % (steps, err))
    t0, _, w0 = first[0]
    t1, _, w1 = marks[-1]
    return (w1 - w0) / (t1 - t0), peak_mb(rusage)


def reference(c, a, files, steps):
    """the reference's words/s over the same window, and its peak RSS (MB)"""
    args = [a.python, os.path.join(a.reference_dir, c["ref"]), "--train", files["train"], "--test", files["test"],
            "--nstep", str(steps), "--threads", "1"] + c["refopts"].split()
    proc = subprocess.Popen(pinned(a.ref_cpu, args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=ENV)
    out = proc.stdout.read().decode(errors="replace")
    _, status, rusage = os.wait4(proc.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("the reference failed:\n" + out)
    found = [ln for ln in out.splitlines() if ln.startswith("RESULT ")]
    if not found:
        sys.exit("no RESULT line in:\n" + out)
    res = json.loads(found[-1][len("RESULT "):])
    rate = res.get("train_words_per_s")
    if not rate:
        sys.exit("the reference gave no words/s (fewer than 200 steps?):\n" + out)
    return rate, peak_mb(rusage)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--configs", default="LM,FNN,FNN-auto,MT-chars")
    ap.add_argument("--steps", type=int, default=0, help="training steps (0: the configuration's own)")
    ap.add_argument("--repeat", type=int, default=1, help="alternations of ours and the reference")
    ap.add_argument("--ours-cpu", type=int, default=None, help="the core our launchers are pinned to")
    ap.add_argument("--ref-cpu", type=int, default=None, help="the core the references are pinned to")
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--reference-dir", default=None, help="where torch_ref_*.py are")
    ap.add_argument("--python", default="/usr/bin/python3", help="the Python that has torch")
    ap.add_argument("--workdir", default=None)
    a = ap.parse_args()
    if a.reference_dir is None:
        for cand in (os.path.join(ROOT, "..", "shared", "anchors"), os.path.join(ROOT, "..", "..", "shared", "anchors")):
            if os.path.exists(os.path.join(cand, "torch_ref_fnnlm.py")):
                a.reference_dir = os.path.abspath(cand)
                break
        else:
            sys.exit("torch_ref_fnnlm.py not found: name its folder with --reference-dir")

    work = a.workdir or tempfile.mkdtemp(prefix="text-bench.")
    made = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "text_corpus.py"), "--out", work, "--test",
                           "50"], check=True, stdout=subprocess.PIPE).stdout.decode().strip()
    print("corpus: " + made)
    files = {d: dict(train=os.path.join(work, d, "train.txt"), test=os.path.join(work, d, "test.txt"))
             for d in ("words", "chars")}
    cpu = processor_name()
    print("processor: %s; ours on core %s, PyTorch on core %s" % (cpu, a.ours_cpu, a.ref_cpu))
    for name in a.configs.split(","):
        c = CONFIGS[name]
        steps = a.steps or c["steps"]
        mine, theirs = [], []
        for r in range(a.repeat):
            mine.append(ours(c, a, files[c["data"]], steps))
            theirs.append(reference(c, a, files[c["data"]], steps))
            print("  %-8s run %d: ours %9.0f words/s %7.1f MB   PyTorch %9.0f words/s %7.1f MB   ratio %.2f"
                  % (name, r + 1, mine[-1][0], mine[-1][1], theirs[-1][0], theirs[-1][1],
                     mine[-1][0] / theirs[-1][0]))
            sys.stdout.flush()
        ow = statistics.median(m[0] for m in mine)
        tw = statistics.median(t[0] for t in theirs)
        print("RESULT %-8s %d steps  ours %9.0f words/s (%.0f-%.0f), peak %7.1f MB   PyTorch %9.0f words/s "
              "(%.0f-%.0f), peak %7.1f MB   ratio %.2f"
              % (name, steps, ow, min(m[0] for m in mine), max(m[0] for m in mine), max(m[1] for m in mine), tw,
                 min(t[0] for t in theirs), max(t[0] for t in theirs), max(t[1] for t in theirs), ow / tw))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
