/* The host blocks behind XMemAlloc.
 *
 * A training step makes and frees tensors of the same few sizes again and again, many of
 * them megabytes. Given back to the C library, each such block returns to the system and
 * the next one is faulted in and zeroed by the kernel afresh. XHostBlocks keeps the large
 * blocks it is given back for the requests that follow: a request of at least
 * LARGE_BLOCK_BYTES takes the smallest kept block that holds it and is at most twice its
 * rounded size (its pages are in memory already), or a new block rounded up to an eighth of
 * its power of two. What is kept is bounded by a number of blocks and by a number of bytes
 * that grows to the most that the holders have had out at once; beyond them the longest-kept
 * blocks go back to the C library. Smaller requests go to the C library directly. Every
 * block starts on a 64-byte boundary, a large one on a page. A request the system cannot
 * meet stops the process with the library's error line, which names the size asked for.
 *
 * Blocks are not zeroed. The calls are safe from any thread.
 */
#ifndef PLOVIK_XMEMHOST_H
#define PLOVIK_XMEMHOST_H

#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace vek {

class XHostBlocks {
  public:
    /* requests of this many bytes or more are large */
    static const size_t LARGE_BLOCK_BYTES = 64 * 1024;

    /* keeps at most maxKeptBlocks blocks, of at most maxKeptBytes in all or of the most bytes
     * of large blocks that were out at once, whichever is more */
    XHostBlocks(int maxKeptBlocks, size_t maxKeptBytes);
    /* gives the kept blocks back; blocks still out are the holders' to free */
    ~XHostBlocks();
    XHostBlocks(const XHostBlocks&) = delete;
    XHostBlocks& operator=(const XHostBlocks&) = delete;

    /* a block of at least size bytes */
    void* Alloc(size_t size);
    /* takes back a block of Alloc; NULL is ignored */
    void Free(void* p);

    /* the blocks kept for reuse and their bytes */
    int KeptBlocks() const;
    size_t KeptBytes() const;

    /* the one instance behind XMemAlloc; never destroyed, so that tensors of static
     * lifetime can still free their data */
    static XHostBlocks& Host();

  private:
    struct Kept {
        void* p;
        size_t bytes;
    };
    void GiveBack(void* p, size_t bytes);

    const int maxBlocks;
    const size_t maxBytes;
    mutable std::mutex lock;
    /* the large blocks that are out, with their usable sizes, their bytes and the most
     * bytes they have had at once */
    std::unordered_map<void*, size_t> out;
    size_t outBytes;
    size_t mostOutBytes;
    /* the kept blocks, the longest-kept first */
    std::vector<Kept> kept;
    size_t keptBytes;
};

/* the rounded size of a large block for a request of size bytes */
size_t LargeBlockBytes(size_t size);

} // namespace vek

#endif
