/* Developer scaffolding beside the self-test suite: small experiments kept with the library and
 * called by nothing in the program. They live in the global namespace. */
#ifndef PLOVIK_TSCAFFOLDING_H
#define PLOVIK_TSCAFFOLDING_H

#include "../tensor/XTensor.h"

/* a few operators on two 2 x 2 tensors, the network checked, the four tensors dumped to stderr */
void SmallTest();

/* 0 .. 119 in a 2 x 3 x 4 x 5 tensor, dimensions 2 and 3 swapped, the result dumped to stderr */
void TransposeTest();

/* the sum of a large tensor of ones made for device 0, which a CPU-only build refuses */
void T2TTest2();

/* the square of a large tensor read from "1.txt", made for device 0 (refused the same way) */
void PowerTest();

/* prints 500000000 and ends the process with exit status 1 */
void LittleTest();

/* dumps the tensor with the label into the named file; prints the name when it cannot be opened */
void myDump(vek::XTensor* tensor, const char* fn, const char* label);

/* reads the tensor with the label from the named file; prints the name when it cannot be opened */
void myRead(vek::XTensor* tensor, const char* fn, const char* label);

#endif
