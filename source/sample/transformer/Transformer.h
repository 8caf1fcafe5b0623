/* The entry of the Transformer sample: echoes the command line, reads -train,
 * -model, -test and -output, seeds the random generator with the time, builds a
 * trainer and the model, trains when -train is given (checkpoints named after
 * -model, or "checkpoint.model" without it) and, when -test and -output are both
 * given, scores the test file with a second trainer. An -output that names the
 * training or the test file is refused before anything is read or written; one that
 * names a checkpoint of the training, that cannot be written, a test file that is not
 * a readable regular file, and a language model whose -vsize is not its -vsizetgt are
 * refused before training. The model goes after both trainers, whose Adam moments may
 * live in its pool. The model is never written at the end; trained parameters reach
 * disk only as checkpoints. Returns 1 when argc is 0, else 0. */
#ifndef PLOVIK_TRANSFORMER_H
#define PLOVIK_TRANSFORMER_H

namespace transformer {

int TransformerMain(int argc, const char** argv);

} // namespace transformer

#endif
