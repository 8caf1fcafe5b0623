/* Randomised stress of the indexed memory pool. After every call the whole
 * state is audited: header chains, free and allocated lists, used counts,
 * and the contents of every live piece. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "PoolRunCase.h"
#include "tensor/XMem.h"

using namespace vek;

namespace {

/* whether all n bytes at p hold the stamp */
bool Stamped(const char* p, std::uint64_t n, unsigned char stamp)
{
    // The first byte equals the stamp and each byte equals the next one, so all are equal. For n =
    // 0 nothing is read, and n = 1 leaves memcmp nothing to compare.
    return n == 0 || (static_cast<unsigned char>(p[0]) == stamp && std::memcmp(p, p + 1, n - 1) == 0);
}

/* a piece the test holds */
struct Live {
    char* p = nullptr;
    std::uint64_t request = 0;
    // The pool's signature when the piece was allocated. ClearWithOldPieces relies on old copies
    // keeping it.
    std::uint64_t code = 0;
    unsigned char stamp = 0;
};

/* Checks every invariant of an indexed pool; returns the first fault found, or "". */
class IndexAudit {
  public:
    std::string Check(XMem& mem, const std::vector<Live>& slots)
    {
        // A new generation makes all earlier marks void without clearing them. It is at least 1
        // during an audit, so fresh marks with 0 do not count as seen. The lists must be walked
        // before the blocks, since CheckBlock reads the marks and CheckLive the allocated pieces
        // they leave.
        gen++;
        if (marks.size() < static_cast<size_t>(mem.nodeNum))
            marks.resize(static_cast<size_t>(mem.nodeNum));
        allocated.clear();

        std::uint64_t listed[3] = {0, 0, 0};
        for (int state = 1; state <= 2; state++) {
            for (int k = 0; k < mem.indexEntryNum; k++) {
                std::string fault = CheckList(mem, state, k, listed[state]);
                if (!fault.empty())
                    return fault;
            }
        }

        std::uint64_t headers[3] = {0, 0, 0};
        for (int i = 0; i < mem.blockNum; i++) {
            std::string fault = CheckBlock(mem, i, headers);
            if (!fault.empty())
                return fault;
        }
        // CheckBlock has shown that each piece in a chain is in a list. Equal counts add the other
        // direction: no list holds a node whose piece is missing from the chains.
        if (headers[1] != listed[1])
            return "free lists hold " + std::to_string(listed[1]) + " nodes for " +
                   std::to_string(headers[1]) + " free pieces";
        if (headers[2] != listed[2])
            return "allocated lists hold " + std::to_string(listed[2]) + " nodes for " +
                   std::to_string(headers[2]) + " allocated pieces";
        return CheckLive(mem, slots);
    }

  private:
    struct Mark {
        std::uint64_t gen = 0;
        int state = 0;
    };
    std::vector<Mark> marks;
    std::uint64_t gen = 0;
    std::vector<std::pair<const char*, const MPieceNode*>> allocated;

    std::string CheckList(XMem& mem, int state, int k, std::uint64_t& count)
    {
        // memIndex starts with the heads of the free lists, then those of the allocated lists,
        // then the piece nodes. With 20 classes, class 3 has its heads at 3 and 23, and pieces
        // start at 40.
        const MPieceNode* head = mem.memIndex + (state == 2 ? mem.indexEntryNum : 0) + k;
        const MPieceNode* last = head;
        for (const MPieceNode* n = head->next; n != nullptr; last = n, n = n->next) {
            std::string where = (state == 1 ? "free list " : "allocated list ") + std::to_string(k) + ": ";
            std::int64_t idx = n - mem.memIndex;
            if (idx < 2 * mem.indexEntryNum || idx >= mem.nodeNumUsed)
                return where + "node outside the storage in use";
            // The count runs on over all lists of one state. There are only nodeNum nodes, so
            // going past that means the chain loops, and the walk ends.
            if (++count > static_cast<std::uint64_t>(mem.nodeNum))
                return where + "cycle";
            if (n->pre != last)
                return where + "broken back link";
            if (n->head.indexNode != n || n->head.state != state)
                return where + "node of a piece in another state";
            if (mem.FindIndexEntry(n->size) != k)
                return where + "node in the list of another class";
            // Only free nodes must match their length. An allocated node is indexed under its
            // request and may be longer, when the rest was too short to split off.
            if (state == 1 && n->size != n->head.size)
                return where + "free node not indexed under its length";
            if (state == 2) {
                if (n->pReal != n->p)
                    return where + "allocated node handed out another address";
                allocated.emplace_back(static_cast<const char*>(n->p), n);
            }
            if (marks[idx].gen == gen)
                return where + "node in two lists";
            marks[idx] = Mark{gen, state};
        }
        return "";
    }

    std::string CheckBlock(XMem& mem, int i, std::uint64_t* headers)
    {
        const MemBlock& b = mem.blocks[i];
        std::string where = "block " + std::to_string(i) + ": ";
        // A block without memory may have neither pieces nor used bytes. One with memory but no
        // pieces is valid, as block 0 is after a clear.
        if (b.mem == nullptr)
            return b.head == nullptr && b.used == 0 ? "" : where + "pieces without memory";
        if (b.head == nullptr)
            return b.used == 0 ? "" : where + "used without pieces";
        if (i > mem.curBlockID)
            return where + "pieces above the current block";

        // offset is where the next piece has to start. In a block of 1024, pieces of 100 and 924
        // must start at 0 and 100 and end at 1024, so gaps, overlaps and a missing tail all show.
        std::uint64_t offset = 0, used = 0;
        const MPieceHeader* prev = nullptr;
        for (const MPieceHeader* h = b.head; h != nullptr; prev = h, h = h->next) {
            const MPieceNode* n = h->indexNode;
            if (h->pre != prev || h->blockID != i || &n->head != h)
                return where + "broken header chain";
            if (n->p != b.mem + offset)
                return where + "gap or overlap at offset " + std::to_string(offset);
            std::int64_t idx = n - mem.memIndex;
            // The range is tested before marks is read. A match also means the state is 1 or 2,
            // which keeps the index into headers below within its three elements.
            if (idx < 0 || idx >= mem.nodeNum || marks[idx].gen != gen || marks[idx].state != h->state)
                return where + "piece missing from the lists of its state";
            // As each piece adds at least one byte, a looping chain soon runs past b.size, so the
            // walk ends.
            if (h->size == 0)
                return where + "empty piece";
            // With merging off, free neighbours are allowed and stay apart until a rebuild joins
            // them.
            if (mem.mergeFreePieces && prev != nullptr && prev->state == 1 && h->state == 1)
                return where + "two free pieces side by side";
            headers[h->state]++;
            if (h->state == 2)
                used += h->size;
            offset += h->size;
            if (offset > b.size)
                return where + "pieces beyond the block";
        }
        if (offset != b.size)
            return where + "pieces do not cover the block";
        if (used != b.used)
            return where + "used " + std::to_string(b.used) + " for allocated pieces of " +
                   std::to_string(used);
        return "";
    }

    std::string CheckLive(XMem& mem, const std::vector<Live>& slots)
    {
        // Both sides are sorted by address, so after the count check entry i of one must be entry
        // i of the other, and overlaps need testing only between neighbours.
        std::sort(allocated.begin(), allocated.end());
        std::vector<const Live*> live;
        for (const Live& s : slots)
            if (s.p != nullptr)
                live.push_back(&s);
        if (live.size() != allocated.size())
            return std::to_string(live.size()) + " live pieces but " + std::to_string(allocated.size()) +
                   " allocated";
        std::sort(live.begin(), live.end(), [](const Live* a, const Live* b) { return a->p < b->p; });

        const std::uint64_t minSize = mem.minSizeIndex[0];
        for (size_t i = 0; i < live.size(); i++) {
            const Live& s = *live[i];
            const MPieceNode* n = allocated[i].second;
            if (allocated[i].first != s.p)
                return "a live piece is not allocated";
            // The node carries the request raised to the minimum: with 32, a request of 0 gives 32
            // and one of 100 gives 100. The piece itself may be longer, and the overlap test below
            // uses that full length.
            if (n->size != std::max(s.request, minSize) || n->head.size < n->size)
                return "allocated piece shorter than its request";
            if (i + 1 < live.size() && s.p + n->head.size > live[i + 1]->p)
                return "allocated pieces overlap";
            if (!Stamped(s.p, s.request, s.stamp))
                return "a live piece lost its contents";
        }
        return "";
    }
};

class Stress {
  public:
    explicit Stress(const PoolRunCase& c) : cfg(c), rng(c.seed), slots(static_cast<size_t>(c.slotNum))
    {
        MakeIndexedPool(mem, c);
    }

    void Run()
    {
        // Of 1000 draws, 3 rebuild, 2 clear, 20 try stale releases and 975 toggle a slot. Only
        // fatal failures end the loop, which a failed Audit is and the EXPECT_ checks in
        // StaleRelease are not.
        for (step = 0; step < cfg.steps && !::testing::Test::HasFatalFailure(); step++) {
            unsigned r = rng() % 1000;
            if (r < 3)
                Rebuild();
            else if (r < 5)
                ClearWithOldPieces();
            else if (r < 25)
                StaleRelease();
            else
                Toggle(static_cast<size_t>(rng() % slots.size()));
        }
    }

  private:
    PoolRunCase cfg;
    std::mt19937 rng;
    XMem mem;
    std::vector<Live> slots;
    IndexAudit audit;
    int step = 0;

    void Audit(const char* call)
    {
        std::string fault = audit.Check(mem, slots);
        ASSERT_EQ("", fault) << cfg.name << ", step " << step << ", after " << call;
    }

    std::uint64_t RandomRequest()
    {
        // With 64-byte blocks the middle band already asks for far more than a block, although
        // maxRequest is only 200 there.
        unsigned r = rng() % 100;
        if (r < 75)
            return rng() % 32 * 4; /* the self-test's sizes */
        if (r < 95)
            return rng() % 2000;
        return rng() % cfg.maxRequest; /* up to more than a block */
    }

    /* any size of the class the piece was allocated in */
    std::uint64_t ReleaseSize(const Live& s)
    {
        // With classes doubling from 32, a request of 100 is released as 100 or as 64, the lower
        // bound of its class. The pool must find the piece by any of these sizes.
        switch (rng() % 3) {
        case 0:
            return s.request;
        case 1:
            return std::max(s.request, mem.minSizeIndex[0]);
        default:
            return mem.minSizeIndex[mem.FindIndexEntry(s.request)];
        }
    }

    void Allocate(Live& s, unsigned char stamp)
    {
        s.request = RandomRequest();
        s.code = mem.GetSignature();
        s.p = static_cast<char*>(rng() % 2 ? mem.Alloc(s.request) : mem.AllocStandard(-1, s.request, false));
        s.stamp = stamp;
        std::memset(s.p, stamp, s.request);
    }

    void Toggle(size_t j)
    {
        Live& s = slots[j];
        if (s.p == nullptr) {
            // Stamps run from 1 to 251, so they differ from the 0xFF written into released pieces.
            // Slots 251 apart share a stamp, as 0 and 251 do.
            Allocate(s, static_cast<unsigned char>(j % 251 + 1));
            Audit("an allocation");
            return;
        }
        char* p = s.p;
        std::uint64_t length = std::max(s.request, mem.minSizeIndex[0]);
        if (rng() % 2)
            mem.Release(p, ReleaseSize(s), s.code);
        else
            mem.ReleaseStandard(-1, p, ReleaseSize(s));
        s.p = nullptr;
        // The fill covers the request raised to the minimum, which lies within the old piece. If
        // the pool kept data of its own there, or a live piece overlapped it, the audit that
        // follows would find the damage.
        std::memset(p, 0xFF, length); /* the released piece is free memory now */
        Audit("a release");
    }

    void Rebuild()
    {
        // The slots are left as they are, so the audit also checks that live pieces keep address
        // and contents.
        mem.RebuildIndex();
        Audit("a rebuild");
    }

    /* a release carrying a stale signature changes nothing */
    void StaleRelease()
    {
        std::vector<size_t> live;
        for (size_t j = 0; j < slots.size(); j++)
            if (slots[j].p != nullptr)
                live.push_back(j);
        if (live.empty())
            return;
        const Live& s = slots[live[rng() % live.size()]];
        const std::int64_t nodes = mem.nodeNumUsed;
        // The head of the allocated list changes only if this piece happens to be first in it. An
        // accepted release of any other piece shows in the audit, which compares the number of
        // live and allocated pieces.
        const MPieceNode* first = mem.memIndex[mem.indexEntryNum + mem.FindIndexEntry(s.request)].next;
        mem.Release(s.p, s.request, s.code + 1 + rng() % 3);
        mem.Release(s.p, s.request, s.code - 1);
        EXPECT_EQ(nodes, mem.nodeNumUsed);
        EXPECT_EQ(first, mem.memIndex[mem.indexEntryNum + mem.FindIndexEntry(s.request)].next);
        Audit("a stale release");
    }

    /* Clear, take new pieces (they reuse block 0 where the old ones were),
       then release every old piece with its now stale code */
    void ClearWithOldPieces()
    {
        // The copy must be made before the slots are emptied, as it keeps the old addresses and
        // codes. The test only passes these addresses to Release and does not read through them.
        // An accepted release could free a new piece at the same address.
        std::vector<Live> old = slots;
        mem.Clear();
        for (Live& s : slots)
            s.p = nullptr;
        Audit("a clear");
        for (size_t j = 0; j < slots.size() && j < 12; j++)
            Allocate(slots[j], static_cast<unsigned char>(j % 251 + 1));
        Audit("allocations after a clear");
        for (const Live& s : old)
            if (s.p != nullptr)
                mem.Release(s.p, s.request, s.code);
        Audit("stale releases after a clear");
    }
};

} // namespace

TEST(XMemStress, InvariantsHoldAfterEveryCall)
{
    // In every row the largest request exceeds the block size, so blocks larger than configured
    // occur in each. The rows differ in merging and in how scarce index nodes are.
    const PoolRunCase configs[] = {
        /* name, block size, blocks, nodes, minimum, merge, slots, steps, largest request, seed */
        {"self-test blocks", 64, 4000, 10000, 32, true, 1000, 5000, 200, 907},
        {"1 KB blocks", 1024, 1000, 10000, 32, true, 600, 5000, 3000, 4105},
        {"no merging", 4096, 400, 6000, 32, false, 300, 5000, 6000, 1109},
        {"few index nodes", 4096, 200, 400, 32, true, 100, 5000, 6000, 1108},
        {"default index", 65536, 64, 0, 256, true, 400, 4000, 100000, 17},
    };
    for (const PoolRunCase& c : configs) {
        Stress stress(c);
        stress.Run();
        if (HasFatalFailure())
            return;
    }
}

/* The self-test's own sequence (seed 907, three cycles) keeps every stamp. */
TEST(XMemStress, SelfTestSequenceKeepsEveryPiece)
{
    // One audit serves all three pools: its generation keeps rising, so marks from an earlier pool
    // do not count for the next.
    IndexAudit audit;
    // b is 1, 2 and 4, giving blocks of 64, 256 and 1024 bytes and 10000, 20000 and 40000 steps.
    // Seeding again in each cycle repeats the same sizes and the same order of slots, so only
    // block size and run length differ.
    for (int b = 1; b <= 4; b *= 2) {
        XMem mem;
        mem.Initialize(-1, MEM_POOL_INDEXED, static_cast<std::uint64_t>(b * b * 64), 1000, 0);
        mem.SetIndex(10000, 32, 20);
        std::srand(907);
        std::vector<Live> slots(1000);
        std::vector<int> size(1000);
        for (int i = 0; i < 1000; i++)
            size[i] = std::rand() % 32;

        bool intact = true;
        for (int step = 0; step < b * 10000; step++) {
            int j = std::rand() % 1000;
            Live& s = slots[j];
            if (s.p != nullptr) {
                mem.ReleaseStandard(mem.devID, s.p, size[j] * 4);
                std::memset(s.p, 0xFF, size[j] * 4);
                s.p = nullptr;
            }
            else {
                s.p = static_cast<char*>(mem.AllocStandard(mem.devID, size[j] * 4, false));
                s.request = size[j] * 4;
                s.stamp = static_cast<unsigned char>(j % 251 + 1);
                std::memset(s.p, s.stamp, s.request);
            }
            // Every live piece is checked after each step, and intact stays false once a stamp is
            // lost, so a cycle reports it once. The full audit runs only at the end of the cycle.
            for (const Live& t : slots)
                intact = intact && (t.p == nullptr || Stamped(t.p, t.request, t.stamp));
        }
        EXPECT_TRUE(intact) << "cycle " << b;
        EXPECT_EQ("", audit.Check(mem, slots)) << "cycle " << b;
    }
}
