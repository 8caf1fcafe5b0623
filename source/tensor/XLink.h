/* Hyperedges of the computation graph.
 *
 * Every tensor holds two edges: `income`, the operation that produced it (its
 * inputs as tails, the operation id and the scalar parameters), and `outgo`, the
 * tensors that consume it (as tails). The static functions below record, copy,
 * move, clear, check and print edges; they keep both sides of every edge in step.
 *
 * Ownership: a temporary tensor that the graph owns (a substitute made when a
 * consumed tensor goes away, see XTensor) is deleted when its last consumer
 * unlinks. The deletion of a long chain of such tensors runs as a loop, never as
 * a recursion.
 *
 * A graph-recording operation records its edge with Record, which checks the
 * tails and the parameter kinds against the contract of the id (XName.h):
 *     XLink::Record(&c, M_SUM, {&a, &b}, beta);
 *
 * The ids and the table of operations are in XName.h, which only the files that
 * use an id or the table include, so that a new row rebuilds those files alone.
 * The lookups by id below serve every other file.
 */
#ifndef PLOVIK_XLINK_H
#define PLOVIK_XLINK_H

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <vector>

#include "XTransType.h"

namespace vek {

class XList;
class XTensor;

/* the name of an operation id; "NULL" for any id that is not an operation */
const char* GetOPName(int type);

/* the contract of an operation id (XName.h); NULL for any id that is not an operation */
const char* GetOPContract(int type);

/* whether an edge with tailNum tails and the parameter kinds (one letter a slot, as
 * in the contracts) fits one of the forms of the contract of id */
bool FitsOPContract(int type, int tailNum, const char* kinds);

/* the contract letter of a parameter type; other types do not compile */
template <typename T>
struct XParamKind {
    static_assert(sizeof(T) == 0,
                  "an edge parameter is a float, an int, a MATRIX_TRANS_TYPE, a bool or a pointer");
};
template <>
struct XParamKind<float> {
    static constexpr char letter = 'F';
};
template <>
struct XParamKind<int> {
    static constexpr char letter = 'I';
};
template <>
struct XParamKind<MATRIX_TRANS_TYPE> {
    static constexpr char letter = 'T';
};
template <>
struct XParamKind<bool> {
    static constexpr char letter = 'B';
};
template <typename T>
struct XParamKind<T*> {
    static constexpr char letter = 'P';
};

class XLink {
  public:
    /* the tensor that owns the edge; NULL for an empty edge */
    XTensor* head;
    /* incoming edge: the inputs in argument order; outgoing edge: the consumers */
    XTensor** tails;
    int tailNum;
    /* the parameters, one slot of paramSize bytes each, in the order they were added */
    char* params;
    int paramNum;
    /* the operation name (empty when cleared) and id (0 = none) */
    char type[32];
    int typeID;
    /* slots allocated in tails and params; both arrays grow geometrically */
    int tailCapacity;
    int paramCapacity;
    /* heap arrays that pointer parameters of the edge refer to and that the edge owns;
     * the copies of the edge made by CopyIncoming share them */
    std::vector<std::shared_ptr<int>> ownedArrays;
    /* where the last search of the tails ended (see FindTail) */
    mutable int findHint;

    static const int paramSize = 64;

    XLink();
    ~XLink();
    XLink(const XLink&) = delete;
    XLink& operator=(const XLink&) = delete;

    /* frees both arrays and empties the edge */
    void Reset();
    /* empties the edge and keeps the arrays for reuse */
    void Clear();
    /* drops the tails and keeps the rest */
    void ClearTail();

    void SetHead(XTensor* h);
    /* the operation id and its name; a non-zero id that is not an operation stops */
    void SetType(int id);

    void AddTail(XTensor* t);
    void AddTwoTails(XTensor* t1, XTensor* t2);

    void AddParam(float param);
    /* size bytes from param at the start of a new slot (at most paramSize) */
    void AddParam(const void* param, int size);
    /* the edge takes over an array made with new[] that a pointer parameter refers to:
     * it is freed with delete[] when the last edge holding it is emptied or destroyed */
    void OwnArray(int* array);

    /* parameter slot i; i must lie below paramNum */
    float GetParam(int i) const;
    int GetParamInt(int i) const;
    MATRIX_TRANS_TYPE GetParamTrans(int i) const;
    void* GetParamPointer(int i) const;

    /* records h's incoming edge: inputs are the non-NULL tensors of the list; an
     * edge h had before is unlinked from its inputs first */
    static void MakeLink(const XList* list, XTensor* h, int id);
    /* the same for one, two or three inputs (NULL inputs skipped); nothing for a NULL h */
    static void MakeLink(const XTensor* t1, const XTensor* t2, XTensor* h, int id);
    static void MakeLink(const XTensor* t1, const XTensor* t2, const XTensor* t3, XTensor* h, int id);
    /* one input, several results (sort, top-k): each result gets the edge from t */
    static void MakeLink(XTensor* t, XList* list, int id);

    static void AddParamToHead(XTensor* h, float param);
    static void AddParamToHeadInt(XTensor* h, int param);
    static void AddParamToHeadTrans(XTensor* h, MATRIX_TRANS_TYPE param);
    static void AddParamToHeadBool(XTensor* h, bool param);
    static void AddParamToHeadPointer(XTensor* h, void* param);

    /* records h's incoming edge and its parameters in one call, checked against the
     * contract of id (tails that are NULL are skipped, as in MakeLink) */
    template <typename... P>
    static void Record(XTensor* h, int id, std::initializer_list<const XTensor*> tails, P... params)
    {
        RecordChecked(h, id, tails.begin(), (int)tails.size(), params...);
    }

    /* the same with the tails in a list of tensors, in list order (the list forms) */
    template <typename... P>
    static void Record(XTensor* h, int id, const XList& tails, P... params)
    {
        const std::vector<const XTensor*> inputs = ListedTensors(tails);
        RecordChecked(h, id, inputs.data(), (int)inputs.size(), params...);
    }

    /* unlinks node from its inputs; inputs that the graph owns and that are left
     * without consumers are deleted */
    static void ClearIncoming(XTensor* node);
    /* unlinks node from its consumers (which are never deleted) */
    static void ClearOutgoing(XTensor* node);

    /* moves oldNode's place in the graph to newNode: newNode's own edges are
     * dropped, it takes oldNode's incoming edge (id, inputs, parameters) and its
     * consumers, and oldNode is left with empty edges */
    static void Replace(const XTensor* oldNode, XTensor* newNode);

    /* target becomes one more result of reference's operation: same inputs, id and
     * parameters */
    static void CopyIncoming(const XTensor* reference, XTensor* target);

    /* checks that every edge of node and of everything it was computed from is
     * recorded on both sides; stops at the first inconsistency */
    static void CheckNetwork(XTensor* node);

    /* one line: the node's id, its inputs with the operation name, its consumers */
    static void ShowNode(FILE* file, XTensor* node);

  private:
    void GrowTails(int need);
    void GrowParams(int need);
    /* empties the edge; the parameter array is freed, the tail array kept */
    void Empty();
    /* the position of an entry equal to t, -1 when there is none. Every caller moves
     * or removes as many entries of t as it visits, so which of equal entries is met
     * first does not change the result. */
    int FindTail(const XTensor* t) const;
    /* removes one entry equal to t (the later entries move up); false when there is none */
    bool RemoveTail(const XTensor* t);
    /* replaces one entry equal to oldT by newT; false when there is none */
    bool ReplaceTail(const XTensor* oldT, XTensor* newT);
    bool HasTail(const XTensor* t) const;
    /* exchanges everything but the heads */
    void Swap(XLink& other);

    /* a tensor the graph owns that nothing consumes any more */
    static bool IsOrphan(const XTensor* t);
    /* empties node's incoming edge; the inputs it orphans are added to the list */
    static void UnlinkFromInputs(XTensor* node, std::vector<XTensor*>& orphans);
    /* deletes the orphans and, in the same loop, every orphan their deletion makes */
    static void DeleteOrphans(std::vector<XTensor*>& orphans);

    static void Link(XTensor* h, int id, const XTensor* const* inputs, int n);
    static void RecordEdge(XTensor* h, int id, const XTensor* const* tails, int n, const char* kinds);
    template <typename... P>
    static void RecordChecked(XTensor* h, int id, const XTensor* const* tails, int n, P... params)
    {
        const char kinds[] = {XParamKind<P>::letter..., '\0'};
        RecordEdge(h, id, tails, n, kinds);
        (PutParam(h, &params, (int)sizeof(P)), ...);
    }
    static std::vector<const XTensor*> ListedTensors(const XList& list);
    static void PutParam(XTensor* h, const void* param, int size);
};

} // namespace vek

#endif
