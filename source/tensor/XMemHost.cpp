#include "XMemHost.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include "XGlobal.h"

namespace vek {

namespace {

constexpr size_t SMALL_ALIGNMENT = 64;
constexpr size_t LARGE_ALIGNMENT = 4096;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool KEEP_BLOCKS = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool KEEP_BLOCKS = false;
#else
constexpr bool KEEP_BLOCKS = true;
#endif
#else
constexpr bool KEEP_BLOCKS = true;
#endif

/* what the host keeps: the tensors of a training step of the samples, and little beside the
 * memory such a step has in use anyway */
constexpr int HOST_KEPT_BLOCKS = 256;
constexpr size_t HOST_KEPT_BYTES = size_t{128} << 20;

[[noreturn]] void OutOfMemory(size_t size)
{
    char message[96];
    std::snprintf(message, sizeof(message), "Out of memory on the host! (%zu bytes asked for)", size);
    VEK_FAIL(message);
}

void* NewSmall(size_t size)
{
    void* p = ::operator new(size, std::align_val_t(SMALL_ALIGNMENT), std::nothrow);
    if (p == nullptr)
        OutOfMemory(size);
    return p;
}

} // namespace

size_t LargeBlockBytes(size_t size)
{
    /* the step is an eighth of the largest power of two not above size */
    int top = 63;
    while ((size >> top) == 0)
        top--;
    const size_t step = size_t{1} << (top > 3 ? top - 3 : 0);
    const size_t rounded = (size + step - 1) / step * step;
    return rounded >= size ? rounded : size;
}

XHostBlocks::XHostBlocks(int maxKeptBlocks, size_t maxKeptBytes)
    : maxBlocks(maxKeptBlocks > 0 ? maxKeptBlocks : 0), maxBytes(maxKeptBytes), outBytes(0), mostOutBytes(0),
      keptBytes(0)
{
    kept.reserve(maxBlocks);
}

XHostBlocks::~XHostBlocks()
{
    for (const Kept& k : kept)
        ::operator delete(k.p, std::align_val_t(LARGE_ALIGNMENT));
}

XHostBlocks& XHostBlocks::Host()
{
    static XHostBlocks* host = new XHostBlocks(KEEP_BLOCKS ? HOST_KEPT_BLOCKS : 0, HOST_KEPT_BYTES);
    return *host;
}

void* XHostBlocks::Alloc(size_t size)
{
    /* no object is larger; nearer SIZE_MAX the aligned allocation would round the size past
     * zero and hand out a tiny block */
    if (size > (size_t)PTRDIFF_MAX)
        OutOfMemory(size);
    if (size < LARGE_BLOCK_BYTES)
        return NewSmall(size);
    /* a pool that keeps nothing hands out blocks of the exact size, so that a write past
     * the end of one meets the same checks as without it */
    const size_t bytes = maxBlocks > 0 ? LargeBlockBytes(size) : size;
    std::lock_guard<std::mutex> guard(lock);
    int best = -1;
    for (int i = (int)kept.size() - 1; i >= 0; i--) {
        const size_t b = kept[i].bytes;
        if (b >= bytes && b - bytes <= bytes && (best < 0 || b < kept[best].bytes))
            best = i;
    }
    void* p;
    size_t got;
    if (best >= 0) {
        p = kept[best].p;
        got = kept[best].bytes;
        keptBytes -= got;
        kept.erase(kept.begin() + best);
    }
    else {
        p = ::operator new(bytes, std::align_val_t(LARGE_ALIGNMENT), std::nothrow);
        /* what is kept may be what the system lacks */
        if (p == nullptr && !kept.empty()) {
            for (const Kept& k : kept)
                ::operator delete(k.p, std::align_val_t(LARGE_ALIGNMENT));
            kept.clear();
            keptBytes = 0;
            p = ::operator new(bytes, std::align_val_t(LARGE_ALIGNMENT), std::nothrow);
        }
        if (p == nullptr)
            OutOfMemory(size);
        got = bytes;
    }
    out.emplace(p, got);
    outBytes += got;
    mostOutBytes = std::max(mostOutBytes, outBytes);
    return p;
}

void XHostBlocks::Free(void* p)
{
    if (p == nullptr)
        return;
    /* large blocks start on a page; most small ones do not and need no look-up */
    if (reinterpret_cast<std::uintptr_t>(p) % LARGE_ALIGNMENT != 0) {
        ::operator delete(p, std::align_val_t(SMALL_ALIGNMENT));
        return;
    }
    std::lock_guard<std::mutex> guard(lock);
    const auto found = out.find(p);
    if (found == out.end()) {
        ::operator delete(p, std::align_val_t(SMALL_ALIGNMENT));
        return;
    }
    const size_t bytes = found->second;
    out.erase(found);
    outBytes -= bytes;
    GiveBack(p, bytes);
}

void XHostBlocks::GiveBack(void* p, size_t bytes)
{
    /* the bound of what is kept grows with what the holders have needed at once */
    const size_t bound = std::max(maxBytes, mostOutBytes);
    if (maxBlocks == 0) {
        ::operator delete(p, std::align_val_t(LARGE_ALIGNMENT));
        return;
    }
    while (!kept.empty() && ((int)kept.size() >= maxBlocks || keptBytes + bytes > bound)) {
        ::operator delete(kept.front().p, std::align_val_t(LARGE_ALIGNMENT));
        keptBytes -= kept.front().bytes;
        kept.erase(kept.begin());
    }
    kept.push_back(Kept{p, bytes});
    keptBytes += bytes;
}

int XHostBlocks::KeptBlocks() const
{
    std::lock_guard<std::mutex> guard(lock);
    return (int)kept.size();
}

size_t XHostBlocks::KeptBytes() const
{
    std::lock_guard<std::mutex> guard(lock);
    return keptBytes;
}

} // namespace vek
