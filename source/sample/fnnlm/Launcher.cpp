/* The launcher of the feed-forward language model sample: the command line goes to
 * the sample's entry as it is. */
#include "FNNLM.h"

int main(int argc, const char** argv)
{
    return fnnlm::FNNLMMain(argc, argv);
}
