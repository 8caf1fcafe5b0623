/* The indexed memory pool against a plain model of its placement rules.
 *
 * The model keeps each block as a vector of pieces in address order and each
 * free list as a vector of node numbers, newest last, and follows the rules
 * step by step: first fit from the request's class upward, newest node first;
 * a split when the rest can hold a piece; merging with free neighbours of the
 * same block; a rebuild when no piece fits or the node storage is full, which
 * rewrites the lists in address order and gives entirely free blocks back.
 * Random sequences of allocations, releases, rebuilds and clears run on both;
 * every address the pool hands out must be the one the model places, and the
 * blocks' sizes and used counts and the number of nodes in use must agree. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "PoolRunCase.h"
#include "tensor/XMem.h"

using namespace vek;

namespace {

struct Placement {
    int block = -1;
    std::uint64_t offset = 0;
    bool operator==(const Placement& o) const { return block == o.block && offset == o.offset; }
};

// Pieces are known by their number in nodes, which the chains and the free lists hold. A free
// piece stands in its block's chain and in one list, an allocated piece only in the chain. Rebuild
// renumbers and Clear drops them all, so a piece is remembered between calls by its Placement, not
// by its number.
class PoolModel {
  public:
    PoolModel(std::uint64_t blockSize, int blockNum, std::int64_t nodeNum, std::uint64_t minSize,
              int entryNum, bool merge)
        : blocks(static_cast<size_t>(blockNum)), m(minSize), entries(entryNum), nodeLimit(nodeNum),
          merge(merge), lists(static_cast<size_t>(entryNum))
    {
        for (Block& b : blocks)
            b.desired = b.size = blockSize;
        // The heads of the free and the allocated list of each class count as used nodes from the
        // start: 20 classes make 40.
        nodesUsed = 2 * static_cast<std::int64_t>(entries);
    }

    struct Block {
        // desired keeps the configured size. size is the present one: Rebuild sets it to 0 when it
        // gives the block back, and a large request can raise it above desired. used adds up whole
        // piece lengths, not requests.
        std::uint64_t desired = 0, size = 0, used = 0;
        bool hasMemory = false;
        std::vector<int> chain; /* node numbers in address order */
    };

    std::int64_t nodesUsed;
    int curBlock = 0;
    std::vector<Block> blocks;

    Placement Alloc(std::uint64_t request) { return Alloc(std::max(request, m), false); }

    /* releases the allocated piece at the placement; false when there is none
       of that class (the pool stops with "No header is found!" then) */
    bool Release(const Placement& at, std::uint64_t size)
    {
        int n = Find(at);
        // Classes are compared, not sizes. With m = 32 a piece taken for 100 bytes is in class 1
        // (64 to 127), so a release of 64 is accepted and one of 128 refused.
        if (n < 0 || nodes[n].state != 2 || Class(nodes[n].size) != Class(std::max(size, m)))
            return false;
        Node& node = nodes[n];
        Block& b = blocks[node.block];
        node.state = 1;
        b.used -= node.length;
        // The next piece is absorbed first, because erasing it leaves index i valid for the look
        // at the previous one. Absorbed nodes leave chain and list but stay in the vector, and
        // nodesUsed does not fall before a rebuild or a clear.
        if (merge) {
            size_t i = Position(b, n);
            if (i + 1 < b.chain.size() && nodes[b.chain[i + 1]].state == 1) {
                node.length += nodes[b.chain[i + 1]].length;
                Unlist(b.chain[i + 1]);
                b.chain.erase(b.chain.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            }
            if (i > 0 && nodes[b.chain[i - 1]].state == 1) {
                Node& pre = nodes[b.chain[i - 1]];
                node.offset = pre.offset;
                node.length += pre.length;
                Unlist(b.chain[i - 1]);
                b.chain.erase(b.chain.begin() + static_cast<std::ptrdiff_t>(i) - 1);
            }
        }
        // The class depends on the final length, so listing comes last. A piece of 110 bytes that
        // served a request of 100 is now listed under 110.
        node.size = node.length;
        List(n);
        return true;
    }

    void Rebuild()
    {
        for (std::vector<int>& list : lists)
            list.clear();
        std::vector<Node> fresh;
        for (int bi = 0; bi <= curBlock && bi < static_cast<int>(blocks.size()); bi++) {
            Block& b = blocks[static_cast<size_t>(bi)];
            if (!b.hasMemory || b.chain.empty())
                continue;
            b.used = 0;
            // This looks at the first piece as it was before the rebuild. Without merging, a block
            // of 4096 with free pieces of 1000 and 3096 is kept and gets a single piece of 4096;
            // the next rebuild gives it back if it is still free.
            const Node& first = nodes[b.chain[0]];
            if (first.state == 1 && first.length == b.size) {
                b.hasMemory = false;
                b.size = 0;
                b.chain.clear();
                continue;
            }
            std::vector<int> chain;
            for (size_t i = 0; i < b.chain.size(); i++) {
                // A copy, because the old nodes must stay readable until every block is rewritten.
                // Free neighbours are joined even when merge is off. An allocated piece keeps the
                // size it is indexed under.
                Node piece = nodes[b.chain[i]];
                if (piece.state == 1) {
                    while (i + 1 < b.chain.size() && nodes[b.chain[i + 1]].state == 1)
                        piece.length += nodes[b.chain[++i]].length;
                    piece.size = piece.length;
                }
                else {
                    b.used += piece.length;
                }
                chain.push_back(static_cast<int>(fresh.size()));
                fresh.push_back(piece);
            }
            b.chain = chain;
        }
        nodes = fresh;
        // Numbers now rise with block and offset. Alloc reads each list from the back, so after a
        // rebuild it tries the highest placed piece of a class first.
        for (int n = 0; n < static_cast<int>(nodes.size()); n++)
            if (nodes[n].state == 1)
                lists[Class(nodes[n].size)].push_back(n);
        nodesUsed = 2 * static_cast<std::int64_t>(entries) + static_cast<std::int64_t>(nodes.size());
    }

    void Clear()
    {
        for (std::vector<int>& list : lists)
            list.clear();
        nodes.clear();
        nodesUsed = 2 * static_cast<std::int64_t>(entries);
        // Block 0 keeps its memory and present size for the next allocation; the others return to
        // the desired size without memory. curBlock bounds this loop and so is reset only after
        // it.
        for (int bi = 0; bi <= curBlock; bi++) {
            Block& b = blocks[static_cast<size_t>(bi)];
            b.chain.clear();
            b.used = 0;
            if (bi > 0) {
                b.hasMemory = false;
                b.size = b.desired;
            }
        }
        curBlock = 0;
    }

  private:
    struct Node {
        std::uint64_t size = 0;   /* size it is indexed under */
        std::uint64_t offset = 0; /* piece start in its block */
        std::uint64_t length = 0; /* piece length */
        int state = 1;
        int block = 0;
    };

    std::uint64_t m;
    int entries;
    std::int64_t nodeLimit;
    bool merge;
    std::vector<std::vector<int>> lists; /* free lists, newest node last */
    std::vector<Node> nodes;             /* dead nodes stay behind */

    // Finds the highest class whose lower bound m << k does not exceed the size. With m = 32,
    // sizes 32 to 63 give 0 and 100 gives 1; anything below m falls in class 0, and the last class
    // has no upper end.
    int Class(std::uint64_t size) const
    {
        int k = 0;
        while (k + 1 < entries && (m << (k + 1)) <= size)
            k++;
        return k;
    }

    void List(int n) { lists[Class(nodes[n].size)].push_back(n); }

    void Unlist(int n)
    {
        for (std::vector<int>& list : lists)
            list.erase(std::remove(list.begin(), list.end(), n), list.end());
    }

    size_t Position(const Block& b, int n) const
    {
        return static_cast<size_t>(std::find(b.chain.begin(), b.chain.end(), n) - b.chain.begin());
    }

    int Find(const Placement& at) const
    {
        if (at.block < 0)
            return -1;
        for (int n : blocks[static_cast<size_t>(at.block)].chain)
            if (nodes[n].offset == at.offset)
                return n;
        return -1;
    }

    int NewNode(const Node& node)
    {
        EXPECT_LT(nodesUsed, nodeLimit) << "the model ran out of nodes";
        nodesUsed++;
        nodes.push_back(node);
        return static_cast<int>(nodes.size()) - 1;
    }

    Placement Alloc(std::uint64_t size, bool rebuilt)
    {
        int hit = -1;
        // A piece in the request's own class may be too short: for 100 bytes with m = 32, class 1
        // can offer one of 80. Class 2 starts at 128, so from there on the newest piece fits.
        for (int k = Class(size); k < entries && hit < 0; k++)
            for (auto it = lists[k].rbegin(); it != lists[k].rend() && hit < 0; ++it)
                if (nodes[*it].size >= size)
                    hit = *it;

        Placement at;
        if (hit >= 0) {
            at = Take(hit, size);
        }
        else if (!rebuilt) {
            Rebuild();
            at = Alloc(size, true);
        }
        else {
            size_t bi = 0;
            // Passes over blocks in use. It stops at one without memory, or at one with memory but
            // no pieces, as block 0 is after Clear, if the request plus 2 bytes fits: a block of
            // 1024 takes 1022 bytes, not 1023.
            while (bi < blocks.size() && blocks[bi].hasMemory &&
                   !(blocks[bi].chain.empty() && blocks[bi].size >= size + 2))
                bi++;
            EXPECT_LT(bi, blocks.size()) << "the model ran out of blocks";
            if (bi == blocks.size())
                return at;
            Block& b = blocks[bi];
            if (!b.hasMemory) {
                b.hasMemory = true;
                b.size = std::max(b.desired, size + 2);
            }
            curBlock = std::max(curBlock, static_cast<int>(bi));
            Node whole;
            // The piece is as long as the block but listed under the request's size, so the call
            // below finds it in the request's own class. Take then splits it by its length.
            whole.size = size;
            whole.length = b.size;
            whole.block = static_cast<int>(bi);
            b.chain = {NewNode(whole)};
            b.used = 0;
            List(b.chain[0]);
            at = Alloc(size, true);
        }
        // Renumbering does not hurt the result, which holds a block and an offset. With a limit of
        // 300 and 40 heads, the rebuild comes when the 260th piece node is in use.
        if (nodesUsed >= nodeLimit) {
            Rebuild();
            EXPECT_LT(nodesUsed, nodeLimit) << "the model ran out of nodes";
        }
        return at;
    }

    Placement Take(int n, std::uint64_t size)
    {
        Unlist(n);
        Node& node = nodes[n];
        Block& b = blocks[static_cast<size_t>(node.block)];
        // The rest becomes a piece only if it has at least m bytes. With m = 32, a request of 100
        // from 1024 bytes leaves 924 at offset 100; from 110 bytes the spare 10 stay with the
        // piece, and used grows by 110 while size says 100. The subtraction cannot wrap, since a
        // listed node is at least as long as its size.
        if (node.length - size >= m) {
            Node rest;
            rest.size = rest.length = node.length - size;
            rest.offset = node.offset + size;
            rest.block = node.block;
            const size_t i = Position(b, n);
            node.length = size;
            int r = NewNode(rest); /* nodes may move */
            b.chain.insert(b.chain.begin() + static_cast<std::ptrdiff_t>(i) + 1, r);
            List(r);
        }
        Node& taken = nodes[n];
        taken.size = size;
        taken.state = 2;
        b.used += taken.length;
        Placement at;
        at.block = taken.block;
        at.offset = taken.offset;
        return at;
    }
};

struct ModelCase {
    PoolRunCase run;
    unsigned rebuildsPerMille;
    unsigned clearsPerMille;
};

/* where p lies in the pool's blocks */
Placement Locate(const XMem& mem, const void* p)
{
    const char* c = static_cast<const char*>(p);
    Placement at;
    for (int i = 0; i < mem.blockNum; i++) {
        const MemBlock& b = mem.blocks[i];
        if (b.mem != nullptr && c >= b.mem && c < b.mem + b.size) {
            at.block = i;
            at.offset = static_cast<std::uint64_t>(c - b.mem);
        }
    }
    return at;
}

struct Held {
    void* p = nullptr;
    Placement at;
    std::uint64_t request = 0;
};

class ModelRun {
  public:
    // c must stay the first member, since rng, slots and model are initialised from it. With
    // nodeNum 0 the model takes a minimum of 256 and a limit of 1000000, which 10000 steps of at
    // most two new nodes each cannot reach.
    explicit ModelRun(const ModelCase& mc)
        : c(mc.run), rebuilds(mc.rebuildsPerMille), clears(mc.clearsPerMille), rng(c.seed),
          slots(static_cast<size_t>(c.slotNum)),
          model(c.blockSize, c.blockNum, c.nodeNum > 0 ? c.nodeNum : 1000000, c.nodeNum > 0 ? c.minSize : 256,
                20, c.merge)
    {
        MakeIndexedPool(mem, c);
    }

    void Run()
    {
        for (step = 0; step < c.steps && !::testing::Test::HasFailure(); step++) {
            unsigned r = rng() % 1000;
            if (r < rebuilds) {
                mem.RebuildIndex();
                model.Rebuild();
                Compare("a rebuild");
            }
            else if (r < rebuilds + clears) {
                mem.Clear();
                model.Clear();
                for (Held& h : slots)
                    h = Held();
                Compare("a clear");
            }
            else {
                Toggle(slots[rng() % slots.size()]);
            }
        }
    }

  private:
    PoolRunCase c;
    unsigned rebuilds;
    unsigned clears;
    std::mt19937 rng;
    std::vector<Held> slots;
    PoolModel model;
    XMem mem;
    int step = 0;

    std::uint64_t Request()
    {
        // Most requests are multiples of 4 from 0 to 124, zero included; the last 5% may exceed a
        // block. All choices come from one seeded generator, so an added or dropped draw changes
        // every later step.
        unsigned r = rng() % 100;
        if (r < 70)
            return rng() % 32 * 4;
        if (r < 95)
            return rng() % 3000;
        return rng() % c.maxRequest;
    }

    void Toggle(Held& h)
    {
        if (h.p == nullptr) {
            h.request = Request();
            h.at = model.Alloc(h.request);
            h.p = mem.Alloc(h.request);
            Placement got = Locate(mem, h.p);
            EXPECT_TRUE(got == h.at) << Where("an allocation of " + std::to_string(h.request)) << ": block "
                                     << got.block << " offset " << got.offset
                                     << ", the model placed it in block " << h.at.block << " at "
                                     << h.at.offset;
            Compare("an allocation");
            return;
        }
        /* any size of the class the piece was allocated in */
        std::uint64_t size = rng() % 2 ? h.request : std::max<std::uint64_t>(h.request, mem.minSizeIndex[0]);
        // The model is asked first: if it has no such piece, ASSERT_ returns before the pool gets
        // the call.
        ASSERT_TRUE(model.Release(h.at, size)) << Where("a release");
        mem.Release(h.p, size, mem.GetSignature());
        h = Held();
        Compare("a release");
    }

    std::string Where(const std::string& what) const
    {
        return std::string(c.name) + ", step " + std::to_string(step) + ", " + what;
    }

    void Compare(const std::string& what)
    {
        // ASSERT_ leaves only this method; Run sees the failure before its next step and ends.
        // Equal node counts also show that both sides rebuilt at the same moments, as a rebuild
        // drops dead nodes.
        ASSERT_EQ(model.nodesUsed, mem.nodeNumUsed) << Where(what);
        ASSERT_EQ(model.curBlock, mem.curBlockID) << Where(what);
        for (int i = 0; i < mem.blockNum; i++) {
            const PoolModel::Block& b = model.blocks[static_cast<size_t>(i)];
            ASSERT_EQ(b.hasMemory, mem.blocks[i].mem != nullptr) << Where(what) << ", block " << i;
            ASSERT_EQ(b.size, mem.blocks[i].size) << Where(what) << ", block " << i;
            ASSERT_EQ(b.used, mem.blocks[i].used) << Where(what) << ", block " << i;
        }
    }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ModelCase; without it a failing case would be printed as raw bytes.
void PrintTo(const ModelCase& c, std::ostream* os)
{
    *os << c.run.name;
}

class XMemModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(XMemModel, PoolPlacesEveryPieceWhereTheRulesSay)
{
    ModelRun(GetParam()).Run();
}

// The rows aim at different rules. With 300 nodes, 40 of them heads, 260 remain for pieces, so
// full storage forces rebuilds. In the row with blocks of 65536, a request of 150000 gets a block
// of 150002.
const ModelCase kModelCases[] = {
    /* {name, block, blocks, nodes, min, merge, slots, steps, max request, seed}, rebuilds and clears per
       mille */
    {{"self-test pattern", 1 << 20, 8, 10000, 32, true, 1000, 30000, 4000, 11}, 0, 0},
    {{"small blocks", 1024, 400, 10000, 32, true, 200, 20000, 1500, 12}, 2, 1},
    {{"node storage often full", 1 << 16, 16, 300, 32, true, 120, 20000, 20000, 13}, 0, 1},
    {{"no merging", 4096, 200, 3000, 32, false, 100, 20000, 5000, 14}, 3, 1},
    {{"default index, requests above the block", 1 << 16, 64, 0, 0, true, 60, 10000, 200000, 15}, 2, 2},
    {{"minimum piece of 16", 8192, 100, 2000, 16, true, 150, 20000, 9000, 16}, 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Sequences, XMemModel, ::testing::ValuesIn(kModelCases),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                             // Test names may hold only letters, digits and underscores, so "no
                             // merging" becomes "no_merging". Names must still differ after this
                             // change. The cast is needed because isalnum is undefined for
                             // negative char values.
                             std::string name = info.param.run.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
