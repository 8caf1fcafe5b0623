/* The launcher of the Transformer sample: the command line goes to the sample's
 * entry as it is. */
#include <malloc.h>

#include <climits>

#include "Transformer.h"

int main(int argc, const char** argv)
{
    /* a training step makes and frees the same tensors again and again, the largest of
     * them (the output layer's, a batch's positions times the vocabulary) well above the
     * allocator's own thresholds: every block up to 256 MB comes from the heap, and the
     * heap keeps what is freed instead of handing it back to the system, so that the
     * next step reuses the memory rather than faulting it in afresh */
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    return transformer::TransformerMain(argc, argv);
}
