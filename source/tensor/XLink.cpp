/*
 * Keeps a graph of tensors in which a result lists its inputs in its income edge and those inputs
 * list the result in their outgo edges. RecordEdge and the MakeLink forms end in Link, which drops
 * the result's former edge, fills the new one and registers the result with its inputs. Parameters
 * are appended after that, because Link empties them. ClearIncoming and DeleteOrphans remove
 * graph-owned temporaries that have lost their last reader. Replace moves a node's edges to
 * another node, CopyIncoming duplicates an incoming edge, and CheckNetwork tests that both sides
 * agree.
 */
#include "XLink.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "XGlobal.h"
#include "XList.h"
#include "XTensor.h"

namespace vek {

namespace {

/* writes the ids of the tails, "na " for a NULL one */
void PrintTails(FILE* file, const XLink& edge)
{
    for (int i = 0; i < edge.tailNum; i++) {
        if (edge.tails[i] != NULL)
            std::fprintf(file, "%d ", edge.tails[i]->id);
        else
            std::fprintf(file, "na ");
    }
}

} // namespace

// A new edge has no arrays; the zero capacities make the first AddTail or AddParam allocate them.
XLink::XLink()
    : head(NULL), tails(NULL), tailNum(0), params(NULL), paramNum(0), typeID(0), tailCapacity(0),
      paramCapacity(0), findHint(0)
{
    type[0] = '\0';
}

// Frees the edge's own arrays and, through ownedArrays, its share of the owned ones. The tensors
// in tails are not owned and not unlinked here.
XLink::~XLink()
{
    delete[] tails;
    delete[] params;
}

void XLink::Reset()
{
    delete[] tails;
    delete[] params;
    tails = NULL;
    params = NULL;
    tailCapacity = 0;
    paramCapacity = 0;
    Clear();
}

// Dropping ownedArrays frees the arrays that no copied edge still shares. The pointer parameters
// that refer to them go in the same call, as paramNum becomes 0.
void XLink::Clear()
{
    ownedArrays.clear();
    head = NULL;
    tailNum = 0;
    findHint = 0;
    paramNum = 0;
    type[0] = '\0';
    typeID = 0;
}

void XLink::OwnArray(int* array)
{
    // The array deleter is given explicitly because a shared_ptr<int> would otherwise free the
    // memory with plain delete, which does not match new[].
    ownedArrays.emplace_back(array, std::default_delete<int[]>());
}

// findHint may now lie past the end; FindTail clamps it before use.
void XLink::ClearTail()
{
    tailNum = 0;
}

void XLink::Empty()
{
    delete[] params;
    params = NULL;
    paramCapacity = 0;
    Clear();
}

void XLink::SetHead(XTensor* h)
{
    head = h;
}

void XLink::SetType(int id)
{
    std::strcpy(type, GetOPName(id)); /* every name fits (XName.cpp checks it) */
    typeID = id;
    // The name decides whether an id is valid: a non-zero id that GetOPName maps to "NULL" stops
    // the process, while id 0 stands for no operation.
    if (id != 0)
        VEK_CHECK(strcmp(type, "NULL"), "illegal edge type name!");
}

// Makes room for need more tails, taking the larger of double the capacity and the exact need, and
// at least 2. With 2 of 2 slots used, one more tail gives 4 slots and five more give 7. Growing
// replaces the array, so a pointer into tails does not survive it.
void XLink::GrowTails(int need)
{
    if (tailNum + need <= tailCapacity)
        return;
    int capacity = tailCapacity * 2 > tailNum + need ? tailCapacity * 2 : tailNum + need;
    if (capacity < 2)
        capacity = 2;
    XTensor** grown = new XTensor*[capacity];
    for (int i = 0; i < tailNum; i++)
        grown[i] = tails[i];
    delete[] tails;
    tails = grown;
    tailCapacity = capacity;
}

void XLink::GrowParams(int need)
{
    if (paramNum + need <= paramCapacity)
        return;
    int capacity = paramCapacity * 2 > paramNum + need ? paramCapacity * 2 : paramNum + need;
    if (capacity < 2)
        capacity = 2;
    char* grown = new char[(size_t)capacity * paramSize];
    // params is NULL before the first allocation, and memcpy must not be given a null pointer even
    // for zero bytes.
    if (paramNum > 0)
        std::memcpy(grown, params, (size_t)paramNum * paramSize);
    delete[] params;
    params = grown;
    paramCapacity = capacity;
}

void XLink::AddTail(XTensor* t)
{
    GrowTails(1);
    tails[tailNum++] = t;
}

void XLink::AddTwoTails(XTensor* t1, XTensor* t2)
{
    GrowTails(2);
    tails[tailNum++] = t1;
    tails[tailNum++] = t2;
}

void XLink::AddParam(float param)
{
    AddParam(&param, (int)sizeof(param));
}

void XLink::AddParam(const void* param, int size)
{
    VEK_CHECK((size >= 0 && size <= paramSize), "A parameter must fit in its slot!");
    GrowParams(1);
    char* slot = params + (size_t)paramNum * paramSize;
    // Zeroing the whole slot first gives the bytes behind a short parameter a defined value, so
    // that CopyIncoming can copy full slots.
    std::memset(slot, 0, paramSize);
    std::memcpy(slot, param, size);
    paramNum++;
}

namespace {

/* the start of parameter slot i of an edge, checked */
const char* ParamSlot(const XLink& edge, int i)
{
    const char* params = edge.params;
    VEK_CHECK(params != NULL, "parameter array cannot be empty!");
    VEK_CHECK((i >= 0 && i < edge.paramNum), "parameter index is out of range!");
    return params + (size_t)i * XLink::paramSize;
}

// Copies the bytes out instead of casting the slot pointer, which keeps the read free of alignment
// and aliasing trouble. The slot does not record its type, so the caller must ask for the type
// that was stored.
template <typename T>
T ReadParam(const XLink& edge, int i)
{
    T value;
    std::memcpy(&value, ParamSlot(edge, i), sizeof(T));
    return value;
}

} // namespace

float XLink::GetParam(int i) const
{
    return ReadParam<float>(*this, i);
}

int XLink::GetParamInt(int i) const
{
    return ReadParam<int>(*this, i);
}

MATRIX_TRANS_TYPE XLink::GetParamTrans(int i) const
{
    return ReadParam<MATRIX_TRANS_TYPE>(*this, i);
}

void* XLink::GetParamPointer(int i) const
{
    return ReadParam<void*>(*this, i);
}

int XLink::FindTail(const XTensor* t) const
{
    if (tailNum == 0)
        return -1;
    /* the entry added last, then outwards from where the last search ended: the
     * entries of a graph are mostly looked up in or against the order of their
     * making, and each lookup then costs a step or two */
    if (tails[tailNum - 1] == t)
        return tailNum - 1;
    // Removals can leave the hint beyond the last entry, hence the clamp. With 6 entries and a
    // hint of 2 the loop looks at 2, 3, 1, 4, 0, 5 and so reaches each entry before giving up.
    const int start = findHint < tailNum ? findHint : tailNum - 1;
    for (int d = 0; start - d >= 0 || start + d < tailNum; d++) {
        if (start + d < tailNum && tails[start + d] == t)
            return findHint = start + d;
        if (d > 0 && start - d >= 0 && tails[start - d] == t)
            return findHint = start - d;
    }
    return -1;
}

bool XLink::RemoveTail(const XTensor* t)
{
    const int i = FindTail(t);
    if (i < 0)
        return false;
    // Closing the gap keeps the argument order of the remaining inputs. With 4 entries and i = 1,
    // two pointers move down. A hint left at i then points at the successor, which suits removals
    // in order.
    std::memmove(tails + i, tails + i + 1, (size_t)(tailNum - i - 1) * sizeof(XTensor*));
    tailNum--;
    return true;
}

bool XLink::HasTail(const XTensor* t) const
{
    return FindTail(t) >= 0;
}

/* A tensor the graph owns that lost its last consumer is an orphan. Deleting one
 * unlinks it from its own inputs, which may orphan more: the orphans are unlinked
 * here and deleted in a loop, each with empty edges, so that a long chain of
 * temporaries never deepens the stack. */
bool XLink::IsOrphan(const XTensor* t)
{
    return t->outgo.tailNum == 0 && t->isTemporary && t->isGraphOwned;
}

void XLink::UnlinkFromInputs(XTensor* node, std::vector<XTensor*>& orphans)
{
    XLink& income = node->income;
    for (int i = 0; i < income.tailNum; i++) {
        XTensor* p = income.tails[i];
        if (p == NULL)
            continue;
        XLink& childOutgo = p->outgo;
        VEK_CHECK(childOutgo.tailNum > 0, "The node must have outgoing edges!");
        childOutgo.RemoveTail(node);
        // The test follows each single removal, so an input that node reads twice is listed as an
        // orphan only when its second entry goes, and therefore once.
        if (IsOrphan(p))
            orphans.push_back(p);
    }
    income.Empty();
}

void XLink::DeleteOrphans(std::vector<XTensor*>& orphans)
{
    while (!orphans.empty()) {
        XTensor* t = orphans.back();
        orphans.pop_back();
        // Unlinking comes before the delete, since it needs the node's tails and may push further
        // orphans, which this same loop then takes up.
        UnlinkFromInputs(t, orphans);
        delete t;
    }
}

bool XLink::ReplaceTail(const XTensor* oldT, XTensor* newT)
{
    const int i = FindTail(oldT);
    if (i < 0)
        return false;
    tails[i] = newT;
    return true;
}

// The heads stay put because an edge belongs to the tensor it sits in. Capacities must travel with
// their arrays, or a later grow test would use the wrong size.
void XLink::Swap(XLink& other)
{
    std::swap(tails, other.tails);
    std::swap(tailNum, other.tailNum);
    std::swap(tailCapacity, other.tailCapacity);
    std::swap(findHint, other.findHint);
    std::swap(params, other.params);
    std::swap(paramNum, other.paramNum);
    std::swap(paramCapacity, other.paramCapacity);
    char name[sizeof(type)];
    std::memcpy(name, type, sizeof(type));
    std::memcpy(type, other.type, sizeof(type));
    std::memcpy(other.type, name, sizeof(type));
    std::swap(typeID, other.typeID);
    std::swap(ownedArrays, other.ownedArrays);
}

void XLink::Link(XTensor* h, int id, const XTensor* const* inputs, int n)
{
    XLink& income = h->income;

    /* h leaves the inputs of an edge recorded on it before; those that the graph owns
     * and that nothing reads any more go once the new edge is in place, so that an
     * input of both edges stays */
    std::vector<XTensor*> formerOrphans;
    for (int i = 0; i < income.tailNum; i++) {
        XTensor* p = income.tails[i];
        if (p == NULL)
            continue;
        p->outgo.RemoveTail(h);
        // A former input may appear in income more than once, and the search keeps it from
        // entering the list twice, which would delete it twice.
        if (IsOrphan(p) && std::find(formerOrphans.begin(), formerOrphans.end(), p) == formerOrphans.end())
            formerOrphans.push_back(p);
    }
    // This also discards the old parameters and owned arrays, so the parameters of the new
    // operation must be added after Link returns.
    income.Empty();
    income.SetHead(h);
    income.SetType(id);

    int count = 0;
    for (int i = 0; i < n; i++)
        count += inputs[i] != NULL;
    // Reserving the exact number of non-NULL inputs up front lets the loop below write to tails
    // directly without a capacity test.
    income.GrowTails(count);
    for (int i = 0; i < n; i++) {
        if (inputs[i] != NULL)
            income.tails[income.tailNum++] = const_cast<XTensor*>(inputs[i]);
    }

    // The other side of the edge: h is entered once per occurrence, so inputs {a, a} put h into
    // a's outgo twice. The removal and replacement functions rely on these matching counts.
    for (int i = 0; i < n; i++) {
        XTensor* t = const_cast<XTensor*>(inputs[i]);
        if (t == NULL)
            continue;
        XLink& outgo = t->outgo;
        VEK_CHECK(outgo.head == NULL || outgo.head == t, "Wrong head of the hyperedge!");
        outgo.SetHead(t);
        outgo.AddTail(h);
    }

    if (!formerOrphans.empty()) {
        // A former input that the new edge reads again has gained a consumer by now and is taken
        // off the list before anything is deleted.
        formerOrphans.erase(std::remove_if(formerOrphans.begin(), formerOrphans.end(),
                                           [](const XTensor* p) { return !IsOrphan(p); }),
                            formerOrphans.end());
        DeleteOrphans(formerOrphans);
    }
}

// The list items are cast without a check, so the list must hold tensors. NULL items are kept here
// and skipped later by Link.
std::vector<const XTensor*> XLink::ListedTensors(const XList& list)
{
    std::vector<const XTensor*> tensors;
    tensors.reserve(list.count);
    for (int i = 0; i < list.count; i++)
        tensors.push_back(static_cast<const XTensor*>(list.items[i]));
    return tensors;
}

void XLink::MakeLink(const XList* list, XTensor* h, int id)
{
    if (h == NULL)
        return;
    const std::vector<const XTensor*> inputs =
        list != NULL ? ListedTensors(*list) : std::vector<const XTensor*>();
    Link(h, id, inputs.data(), (int)inputs.size());
}

void XLink::MakeLink(const XTensor* t1, const XTensor* t2, XTensor* h, int id)
{
    if (h == NULL)
        return;
    const XTensor* inputs[2] = {t1, t2};
    Link(h, id, inputs, 2);
}

void XLink::MakeLink(const XTensor* t1, const XTensor* t2, const XTensor* t3, XTensor* h, int id)
{
    if (h == NULL)
        return;
    const XTensor* inputs[3] = {t1, t2, t3};
    Link(h, id, inputs, 3);
}

// Link runs separately for each non-NULL result, so t's outgo gains one entry per result.
void XLink::MakeLink(XTensor* t, XList* list, int id)
{
    if (list == NULL)
        return;
    const XTensor* inputs[1] = {t};
    for (int i = 0; i < list->count; i++) {
        XTensor* h = static_cast<XTensor*>(list->items[i]);
        if (h != NULL)
            Link(h, id, inputs, 1);
    }
}

// Validates before touching the graph. Only non-NULL tails count: {&a, NULL} with one float
// parameter is tested as 1 tail and kinds "F". Unlike the MakeLink forms, a NULL head stops the
// process here.
void XLink::RecordEdge(XTensor* h, int id, const XTensor* const* tails, int n, const char* kinds)
{
    VEK_CHECK(h != NULL, "head tensor cannot be empty!");
    int count = 0;
    for (int i = 0; i < n; i++)
        count += tails[i] != NULL;
    if (!FitsOPContract(id, count, kinds)) {
        char message[160];
        std::snprintf(message, sizeof(message),
                      "The edge does not fit the graph contract of %s (%d tails, parameters \"%s\")!",
                      GetOPName(id), count, kinds);
        VEK_FAIL(message);
    }
    Link(h, id, tails, n);
}

// Appends to the edge that RecordEdge has just made; RecordChecked calls it once per parameter,
// left to right, which fixes the slot numbers that the GetParam functions take.
void XLink::PutParam(XTensor* h, const void* param, int size)
{
    h->income.AddParam(param, size);
}

void XLink::AddParamToHead(XTensor* h, float param)
{
    VEK_CHECK(h != NULL, "head tensor cannot be empty!");
    h->income.AddParam(&param, (int)sizeof(param));
}

void XLink::AddParamToHeadInt(XTensor* h, int param)
{
    VEK_CHECK(h != NULL, "head tensor cannot be empty!");
    h->income.AddParam(&param, (int)sizeof(param));
}

void XLink::AddParamToHeadTrans(XTensor* h, MATRIX_TRANS_TYPE param)
{
    VEK_CHECK(h != NULL, "head tensor cannot be empty!");
    h->income.AddParam(&param, (int)sizeof(param));
}

void XLink::AddParamToHeadBool(XTensor* h, bool param)
{
    VEK_CHECK(h != NULL, "head tensor cannot be empty!");
    h->income.AddParam(&param, (int)sizeof(param));
}

void XLink::AddParamToHeadPointer(XTensor* h, void* param)
{
    VEK_CHECK(h != NULL, "head tensor cannot be empty!");
    h->income.AddParam(&param, (int)sizeof(param));
}

void XLink::ClearIncoming(XTensor* node)
{
    if (node == NULL)
        return;
    std::vector<XTensor*> orphans;
    UnlinkFromInputs(node, orphans);
    // Deletion waits until node's income is empty, so no tail of node can point at a deleted
    // tensor.
    DeleteOrphans(orphans);
}

void XLink::ClearOutgoing(XTensor* node)
{
    if (node == NULL)
        return;
    XLink& outgo = node->outgo;
    for (int i = 0; i < outgo.tailNum; i++) {
        XTensor* c = outgo.tails[i];
        if (c == NULL)
            continue;
        XLink& parentIncome = c->income;
        VEK_CHECK(parentIncome.tailNum > 0, "The node must have incoming edges!");
        // The consumer keeps its operation id and parameters and loses only this input, so its
        // later inputs move up: {a, node, b} becomes {a, b}. A consumer that reads node twice is
        // visited twice and loses both entries.
        parentIncome.RemoveTail(node);
    }
    outgo.Empty();
}

void XLink::Replace(const XTensor* oldNode, XTensor* newNode)
{
    if (oldNode == NULL || newNode == NULL || oldNode == newNode)
        return;

    // newNode must be free of links before the swaps, because they hand its edges to oldNode,
    // where Empty merely discards them without telling any neighbour.
    ClearOutgoing(newNode);
    ClearIncoming(newNode);

    XLink& oldIncome = oldNode->income;
    XLink& newIncome = newNode->income;
    if (oldIncome.typeID != 0 || oldIncome.tailNum > 0) {
        newIncome.Swap(oldIncome);
        // Swap leaves the heads alone, and newNode's was cleared by ClearIncoming, so it has to be
        // set again.
        newIncome.SetHead(newNode);
        /* an input listed twice is visited twice, and each visit moves one entry */
        for (int i = 0; i < newIncome.tailNum; i++) {
            XTensor* p = newIncome.tails[i];
            if (p == NULL || p->outgo.tailNum == 0)
                continue;
            bool hit = p->outgo.ReplaceTail(oldNode, newNode);
            VEK_CHECK(hit, "No proper node found in child.outgo edge!");
        }
    }
    oldIncome.Empty();

    XLink& oldOutgo = oldNode->outgo;
    XLink& newOutgo = newNode->outgo;
    newOutgo.Swap(oldOutgo);
    newOutgo.SetHead(newNode);
    /* a consumer listed twice (it reads oldNode twice) has two entries to move */
    for (int i = 0; i < newOutgo.tailNum; i++) {
        XTensor* c = newOutgo.tails[i];
        if (c == NULL || c->income.tailNum == 0)
            continue;
        // The consumer's entry is overwritten in place, so newNode takes the same argument
        // position that oldNode had.
        bool hit = c->income.ReplaceTail(oldNode, newNode);
        VEK_CHECK(hit, "No proper node found in parent.income edge!");
    }
    oldOutgo.Empty();
}

void XLink::CopyIncoming(const XTensor* reference, XTensor* target)
{
    VEK_CHECK(reference && target, "Empty input tensors!");
    if (reference == target)
        return;
    // The target loses its former edge even when the reference has none to copy, in which case it
    // ends with an empty incoming edge.
    ClearIncoming(target);

    const XLink& source = reference->income;
    if (source.typeID == 0 && source.tailNum == 0)
        return;
    Link(target, source.typeID, source.tails, source.tailNum);

    XLink& copy = target->income;
    copy.GrowParams(source.paramNum);
    // Pointer parameters are copied as plain bytes and so refer to the same arrays as the source.
    // Sharing ownedArrays below keeps those arrays alive until both edges have let go.
    if (source.paramNum > 0)
        std::memcpy(copy.params, source.params, (size_t)source.paramNum * paramSize);
    copy.paramNum = source.paramNum;
    copy.ownedArrays = source.ownedArrays;
}

void XLink::CheckNetwork(XTensor* root)
{
    /* depth first, inputs in order, each node once */
    std::vector<XTensor*> stack(1, root);
    std::unordered_set<const XTensor*> seen;
    while (!stack.empty()) {
        XTensor* node = stack.back();
        stack.pop_back();
        // The set of visited nodes keeps an input shared by several results from being walked
        // again, and it would also end the walk on a cycle.
        if (node == NULL || !seen.insert(node).second)
            continue;

        const XLink& income = node->income;
        const XLink& outgo = node->outgo;
        if (income.head == NULL)
            VEK_CHECK(income.tailNum == 0, "Wrong number of the incoming edge tails!");
        for (int i = 0; i < income.tailNum; i++) {
            const XTensor* p = income.tails[i];
            if (p == NULL)
                continue;
            // Only presence is tested: an input listed twice is satisfied by one matching entry on
            // the other side.
            bool hit = p->outgo.HasTail(node);
            VEK_CHECK(hit, "Wrong outgoing edge!");
        }
        if (outgo.head != NULL) {
            for (int i = 0; i < outgo.tailNum; i++) {
                const XTensor* c = outgo.tails[i];
                if (c == NULL)
                    continue;
                bool hit = c->income.HasTail(node);
                VEK_CHECK(hit, "Wrong incoming edge!");
            }
        }
        else {
            VEK_CHECK(outgo.tailNum == 0, "Wrong number of the incoming edge tails!");
        }
        // Pushing in reverse puts input 0 on top of the stack, so it is visited next. NULL inputs
        // are pushed too and dropped when popped.
        for (int i = income.tailNum - 1; i >= 0; i--)
            stack.push_back(income.tails[i]);
    }
}

void XLink::ShowNode(FILE* file, XTensor* node)
{
    const XLink& income = node->income;
    const XLink& outgo = node->outgo;
    std::fprintf(file, "node %d - ", node->id);
    if (income.head != NULL) {
        std::fprintf(file, "income[%d, %s]: ", income.tailNum, GetOPName(income.typeID));
        PrintTails(file, income);
    }
    else {
        std::fprintf(file, "income[%d]: null ", income.tailNum);
    }
    std::fprintf(file, ", ");
    // An outgoing edge can keep its head after its last consumer has gone, so the count is tested
    // as well and such an edge prints as null.
    if (outgo.head != NULL && outgo.tailNum > 0) {
        std::fprintf(file, "outgo[%d]: ", outgo.tailNum);
        PrintTails(file, outgo);
    }
    else {
        std::fprintf(file, "outgo[%d]: null ", outgo.tailNum);
    }
    std::fprintf(file, "\n");
}

} // namespace vek
