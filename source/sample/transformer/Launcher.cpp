/* The launcher of the Transformer sample: the command line goes to the sample's
 * entry as it is. */
#include "Transformer.h"

int main(int argc, const char** argv)
{
    return transformer::TransformerMain(argc, argv);
}
