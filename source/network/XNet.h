/* The backward network: the nodes of a recorded graph in topological order, the
 * seeding of the roots' gradients from a loss and the walk back that runs the
 * gradient rule of every node.
 *
 * A traversal takes a fresh id from MakeNetID and marks a node id + 1 while it is
 * on the depth-first path and id + 2 once it is ordered; marks of earlier
 * traversals are smaller and read as not visited, so no pass clears them. During
 * Backward the marks are reset to 0; 2 then says that the node's inputs'
 * gradients are done.
 *
 * Efficient mode (on in a new network): every node computed from a trainable
 * variable gets isGrad before the pass, nodes without it run no rule, and a
 * node's gradient is freed as soon as the node and all its inputs are done
 * (never a variable's).
 *
 * Releasing mode (off in a new network, only with the efficient mode): the data of a
 * tensor that the graph owns is freed as soon as the node and all of its consumers
 * are done, since no rule reads it any more and no client holds it. The pass then
 * runs once on a graph: a second pass over the same nodes would read freed data. */
#ifndef PLOVIK_XNET_H
#define PLOVIK_XNET_H

#include <pthread.h>

#include <cstdio>

#include "../tensor/XList.h"
#include "../tensor/XTensor.h"
#include "XBackwardLoss.h"

namespace vek {

/* the pitch of the scratch buffer: a pool whose bufUsed reaches it holds a scratch piece */
constexpr int BUF_PITCH = 256;

/* the last traversal id handed out (0 at start) and its guard, initialised statically */
extern int netIDGlobal;
extern pthread_mutex_t netMutex;

/* the next traversal id: the previous one + 3 (the first is 3) */
int MakeNetID();
/* destroys netMutex (and gives it its initial state back, so that ids can still be drawn) */
void XNetClearAll();

class XNet {
  public:
    /* the id of the last traversal */
    int traverseID;
    /* the nodes of the last traversal, each after all of its inputs, roots last */
    XList orderedNodes;
    /* the ordered nodes with isGrad */
    XList needGradNodes;
    /* the ordered nodes without consumers */
    XList rootNodes;
    /* the ordered nodes without inputs */
    XList leafNodes;
    /* gradients only along nodes with isGrad, freed early */
    bool efficientMode;
    /* the graph's own tensors give their data back during the pass */
    bool releaseMode;

    XNet();
    ~XNet();
    XNet(const XNet&) = delete;
    XNet& operator=(const XNet&) = delete;

    /* empties the four lists */
    void Clear();
    void SetGradEfficientFlag(bool flag = true);
    void SetDataReleaseFlag(bool flag = true);

    /* fills the lists for every node reachable from the roots */
    void Traverse(XList& roots);
    void Traverse(XTensor& root);
    /* appends the node to the list after all of its unvisited inputs (a post-order);
     * a node met again on its own path stops with the circle message. Iterative: the
     * depth of the graph costs heap, not stack. */
    void TarjanVisit(XTensor* node, XList& orders, unsigned int code);
    /* isGrad for every ordered node with an input that has isGrad or is a variable */
    void MakeEfficientNet();

    /* the backward pass from the roots; golds and paddings are matched to the roots by
     * position and may hold NULL items. Every seed and every rule adds into the gradients,
     * so they accumulate over passes until the client clears them. */
    void Backward(XList& roots, XList& golds, XList& paddings, LOSS_FUNCTION_NAME loss = NOLOSS);
    void Backward(XList& roots, XList& golds, LOSS_FUNCTION_NAME loss = NOLOSS);
    void Backward(XList& roots, LOSS_FUNCTION_NAME loss = NOLOSS);
    void Backward(XTensor& root, XTensor& gold, XTensor& padding, LOSS_FUNCTION_NAME loss = NOLOSS);
    void Backward(XTensor& root, XTensor& gold, LOSS_FUNCTION_NAME loss = NOLOSS);
    void Backward(XTensor& root, LOSS_FUNCTION_NAME loss = NOLOSS);

    /* runs the node's gradient rule (nothing for a node already done) */
    void BackwardNode(XTensor* node, bool isEfficient = true);
    /* what the node needs from its consumers' side first: the pieces' gradients of a
     * list split merged into the node's gradient */
    void BackwardNodePost(XTensor* node, bool isEfficient = true);
    /* frees the node's gradient when nothing needs it any more: not a variable, done,
     * and all of its inputs done */
    void ClearGrad(XTensor* node);
    /* frees the data of a tensor that the graph owns when nothing reads it any more:
     * not a variable, done, and all of its consumers done */
    void ClearData(XTensor* node);

    /* frees the data of every tensor below root that the graph owns and that no
     * gradient rule reads: neither the node's own rule nor the rule of any of its
     * consumers (the graph's own tensors take no new consumers); the values of the
     * graph are not changed, only storage that a pass back would never read is given
     * back. Rules whose reads are not listed count as reading everything. */
    static void ReleaseUnreadData(XTensor& root);
    /* every ordered node with its gradient */
    void Dump(FILE* file);
    /* the graph below a node, one line a node (replaces the lists) */
    void ShowNetwork(FILE* file, XTensor* node);
};

} // namespace vek

#endif
