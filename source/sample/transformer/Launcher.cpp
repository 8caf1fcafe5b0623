/* The launcher of the Transformer sample: the command line goes to the sample's
 * entry as it is. */
#include <malloc.h>

#include "Transformer.h"

int main(int argc, const char** argv)
{
    /* a training step makes and frees the same tensors again and again: the allocator
     * keeps the freed memory of the heap instead of handing it back to the system and
     * faulting it in afresh at the next step; both thresholds are the largest the
     * allocator would reach by itself, set at once: blocks above 32 MB still get their
     * own mappings, and up to 64 MB free at the top of the heap stays */
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    return transformer::TransformerMain(argc, argv);
}
