/* The self-test group of the memory pool: a randomised stress test of the indexed mode. */
#ifndef PLOVIK_TXMEM_H
#define PLOVIK_TXMEM_H

namespace vek {

/* counts the steps of the stress test over all its runs; read by nothing */
extern int testxmemid;

/* writes "[Test] Memory pool ... Began", runs the case, and closes with the time it took */
bool TestXMem();

/* three pools of 64, 256 and 1024-byte blocks under 10,000, 20,000 and 40,000 random allocations
   and releases of small pieces; every live piece keeps its stamp through all of them */
bool TestXMemCase1();

} // namespace vek

#endif
