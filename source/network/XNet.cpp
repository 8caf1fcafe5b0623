/*
 * Runs the backward pass over the graph that tensors form through their income and outgo edges.
 * Traverse lists the nodes with inputs before consumers; Backward seeds the roots from the loss
 * and walks the list from its end, so a node has its consumers' contributions before BackwardNode
 * calls the rule of its family. Both phases keep their state in the nodes' traverseMark, so two
 * nets must not work on one graph at the same time. In efficient mode gradients, and on request
 * data, are freed during the walk.
 */
#include "XNet.h"

#include <unordered_set>
#include <vector>

#include "../tensor/XLink.h"
#include "../tensor/XMem.h"
#include "../tensor/XName.h"
#include "XBackwardFunc.h"
#include "XBackwardMath.h"
#include "XBackwardShape.h"
#include "XNoder.h"

namespace vek {

int netIDGlobal = 0;
pthread_mutex_t netMutex = PTHREAD_MUTEX_INITIALIZER;

int MakeNetID()
{
    pthread_mutex_lock(&netMutex);
    // A traversal uses three values: the id itself, id + 1 for a node on the path and id + 2 for a
    // finished one. With id 3 the marks are 4 and 5; the next id, 6, is above both, so old marks
    // count as unvisited without a reset.
    netIDGlobal += 3;
    const int id = netIDGlobal;
    pthread_mutex_unlock(&netMutex);
    return id;
}

// No thread may be inside MakeNetID during this call, as destroying a locked mutex is undefined.
// The id counter runs on, which keeps marks left in existing tensors below new ids.
void XNetClearAll()
{
    pthread_mutex_destroy(&netMutex);
    pthread_mutex_init(&netMutex, nullptr);
}

XNet::XNet() : efficientMode(true), releaseMode(false) {}

XNet::~XNet() {}

void XNet::Clear()
{
    orderedNodes.Clear();
    needGradNodes.Clear();
    rootNodes.Clear();
    leafNodes.Clear();
}

void XNet::SetGradEfficientFlag(bool flag)
{
    efficientMode = flag;
}

// Takes effect only together with efficient mode, since Backward tests it inside that branch.
void XNet::SetDataReleaseFlag(bool flag)
{
    releaseMode = flag;
}

void XNet::Traverse(XTensor& root)
{
    XList roots(1);
    roots.Add(&root);
    Traverse(roots);
}

void XNet::Traverse(XList& roots)
{
    traverseID = MakeNetID();
    Clear();

    // All roots share one id, so a node reached from several roots is listed once.
    for (int i = 0; i < roots.count; i++)
        TarjanVisit(static_cast<XTensor*>(roots.GetItem(i)), orderedNodes, (unsigned int)traverseID);

    for (int i = 0; i < orderedNodes.count; i++) {
        XTensor* node = static_cast<XTensor*>(orderedNodes.GetItem(i));
        if (XNoder::IsRoot(node))
            rootNodes.Add(node);
        if (XNoder::IsLeaf(node))
            leafNodes.Add(node);
        if (XNoder::IsGrad(node))
            needGradNodes.Add(node);
    }
}

namespace {

/* a node on the depth-first path and the position of its next input to visit */
struct VisitFrame {
    XTensor* node;
    int next;
};

/* marks the node as on the path and puts it on the stack; false when it needs no visit */
bool EnterNode(XTensor* node, std::vector<VisitFrame>& path, unsigned int code)
{
    if (node == nullptr)
        return false;
    // This test has to come before the next one: code + 1 is also greater than code, and a circle
    // would pass for a finished node.
    if ((unsigned int)node->traverseMark == code + 1)
        VEK_FAIL("There is a circle in the network\n");
    if ((unsigned int)node->traverseMark > code)
        return false;
    node->traverseMark = (int)(code + 1);
    path.push_back({node, 0});
    return true;
}

} // namespace

// Depth-first search with its own stack instead of recursion, so a deep graph cannot exhaust the
// call stack. A node is listed after all its inputs: for c = a + b the order is a, b, c.
void XNet::TarjanVisit(XTensor* node, XList& orders, unsigned int code)
{
    std::vector<VisitFrame> path;
    if (!EnterNode(node, path, code))
        return;
    while (!path.empty()) {
        VisitFrame& top = path.back();
        XTensor* n = top.node;
        /* the tail count is read again at every step */
        if (top.next < n->income.tailNum) {
            // The position moves on before EnterNode, whose push_back may reallocate the path and
            // leave top dangling. Nothing may use top after that call; the loop fetches it anew.
            XTensor* input = n->income.tails[top.next++];
            EnterNode(input, path, code);
            continue;
        }
        n->traverseMark = (int)(code + 2);
        orders.Add(n);
        path.pop_back();
    }
}

void XNet::MakeEfficientNet()
{
    // One pass is enough, because inputs stand before consumers: a flag set on a node is already
    // there when its consumers are looked at, so it spreads from a variable up to the roots.
    for (int i = 0; i < orderedNodes.count; i++) {
        XTensor* node = static_cast<XTensor*>(orderedNodes.GetItem(i));
        XLink& income = node->income;
        for (int j = 0; j < income.tailNum; j++) {
            XTensor* input = income.tails[j];
            if (input != nullptr && (input->isGrad || input->varFlag)) {
                node->SetGradFlag(true);
                break;
            }
        }
    }
}

void XNet::Backward(XTensor& root, LOSS_FUNCTION_NAME loss)
{
    XList roots(1);
    roots.Add(&root);
    Backward(roots, loss);
}

void XNet::Backward(XTensor& root, XTensor& gold, LOSS_FUNCTION_NAME loss)
{
    XList roots(1);
    roots.Add(&root);
    XList golds(1);
    golds.Add(&gold);
    Backward(roots, golds, loss);
}

void XNet::Backward(XTensor& root, XTensor& gold, XTensor& padding, LOSS_FUNCTION_NAME loss)
{
    XList roots(1);
    roots.Add(&root);
    XList golds(1);
    golds.Add(&gold);
    XList paddings(1);
    paddings.Add(&padding);
    Backward(roots, golds, paddings, loss);
}

void XNet::Backward(XList& roots, LOSS_FUNCTION_NAME loss)
{
    // The lists are matched to the roots by position, so a missing gold or padding needs a null
    // entry for each root.
    XList golds(roots.count);
    for (int i = 0; i < roots.count; i++)
        golds.Add(nullptr);
    Backward(roots, golds, loss);
}

void XNet::Backward(XList& roots, XList& golds, LOSS_FUNCTION_NAME loss)
{
    XList paddings(roots.count);
    for (int i = 0; i < roots.count; i++)
        paddings.Add(nullptr);
    Backward(roots, golds, paddings, loss);
}

void XNet::Backward(XList& roots, XList& golds, XList& paddings, LOSS_FUNCTION_NAME loss)
{
    Traverse(roots);

    if (efficientMode)
        MakeEfficientNet();

    // From here on the mark tells progress: 0 is waiting, 1 is a handled piece of a list split, 2
    // is finished.
    for (int i = 0; i < orderedNodes.count; i++)
        static_cast<XTensor*>(orderedNodes.GetItem(i))->traverseMark = 0;

    /* seeding of the roots */
    for (int i = 0; i < roots.count; i++) {
        XTensor* root = static_cast<XTensor*>(roots.GetItem(i));
        XTensor* gold = static_cast<XTensor*>(golds.GetItem(i));
        XTensor* padding = static_cast<XTensor*>(paddings.GetItem(i));
        XLink& income = root->income;
        const int funcID = income.typeID;

        /* every seed adds: a root may hold a gradient from an earlier pass, or from a root
           seeded before it in this one */
        if (gold == nullptr || income.tailNum != 1 || (funcID & FUNCTION_BASE) == 0) {
            XNoder::AddToGrad(root,
                              [&](XTensor* dedy) { XLossGrad().Compute(gold, root, dedy, nullptr, loss); });
        }
        else if (funcID == F_LOGSOFTMAX || funcID == F_SOFTMAX) {
            /* the loss through the function at once, into the input's gradient */
            XTensor* x = income.tails[0];
            XNoder::AddToGrad(x, [&](XTensor* dedx) {
                XLossGrad().Compute(gold, root, x, nullptr, dedx, padding, funcID, income.params, loss);
            });
            // The root's own rule is already contained in the seed. Mark 2 makes the walk skip it;
            // otherwise the function would be differentiated twice.
            root->traverseMark = 2;
        }
        else {
            XNoder::AddToGrad(root,
                              [&](XTensor* dedy) { XLossGrad().Compute(gold, root, dedy, padding, loss); });
        }
    }

    /* the walk back */
    for (int n = orderedNodes.count - 1; n >= 0; n--) {
        XTensor* node = static_cast<XTensor*>(orderedNodes.GetItem(n));

        // Stops when scratch space taken from the pool has not been given back by the rules run so
        // far.
        if (node->mem != nullptr)
            VEK_CHECK(node->mem->bufUsed < BUF_PITCH, "Illegal access of buffer!");

        if (node->traverseMark != 2)
            BackwardNode(node, efficientMode);

        if (efficientMode) {
            XLink& outgo = node->outgo;
            // This node may have been the last unfinished input of a consumer, so each consumer's
            // gradient is tried now. A leaf has no inputs that could trigger this later and is
            // tried at once.
            for (int i = 0; i < outgo.tailNum; i++)
                ClearGrad(outgo.tails[i]);
            if (XNoder::IsLeaf(node))
                ClearGrad(node);
            if (releaseMode)
                ClearData(node);
        }
    }
}

void XNet::BackwardNode(XTensor* node, bool isEfficient)
{
    if (node == nullptr || node->traverseMark == 2)
        return;

    /* nothing upstream of a node without isGrad is a variable: no gradient to pass on,
       and its consumers' rules may have given it none */
    if (isEfficient && !node->isGrad) {
        node->traverseMark = 2;
        return;
    }

    /* a leaf can be the tensor that a list split cut: its pieces' gradients come
       from its consumers' side */
    if (XNoder::IsLeaf(node)) {
        BackwardNodePost(node, isEfficient);
        node->traverseMark = 2;
        return;
    }

    // Must run before the node's own rule, which reads the gradient that the pieces of a list
    // split are merged into here.
    BackwardNodePost(node, isEfficient);

    /* an id without a rule stops in its family's dispatcher */
    if (XMathGrad::IsMathOP(node))
        XMathGrad::MakeGrad(node, isEfficient);
    else if (XFuncGrad::IsFunc(node))
        XFuncGrad::MakeGrad(node, isEfficient);
    else if (XShapeGrad::IsShapeOP(node))
        XShapeGrad::MakeGrad(node, isEfficient);
    else
        VEK_FAIL("Wrong node type!");
}

void XNet::BackwardNodePost(XTensor* node, bool isEfficient)
{
    XLink& outgo = node->outgo;
    for (int i = 0; i < outgo.tailNum; i++) {
        XTensor* consumer = outgo.tails[i];
        if (consumer != nullptr && consumer->income.typeID == S_SPLIT_LIST) {
            // One call gathers all pieces of the split, so the loop ends at the first one; going
            // on would add the same gradients again.
            XShapeGrad::PostProcessing(node, S_SPLIT_LIST, isEfficient);
            return;
        }
    }
}

void XNet::ClearGrad(XTensor* node)
{
    if (node == nullptr || node->varFlag || node->grad == nullptr || node->traverseMark != 2)
        return;
    XLink& income = node->income;
    // The gradient stays while an input is unfinished. For z = x * y with y handled first, z keeps
    // its gradient until x has mark 2 too. Variables were turned away above and keep theirs for
    // the caller.
    for (int i = 0; i < income.tailNum; i++) {
        XTensor* input = income.tails[i];
        if (input != nullptr && input->traverseMark != 2)
            return;
    }
    delete node->grad;
    node->grad = nullptr;
}

void XNet::ClearData(XTensor* node)
{
    if (node == nullptr || !node->isGraphOwned || node->varFlag || node->traverseMark != 2)
        return;
    // A consumer's rule may read this node's data, so the data stays until every consumer has mark
    // 2.
    XLink& outgo = node->outgo;
    for (int i = 0; i < outgo.tailNum; i++) {
        XTensor* consumer = outgo.tails[i];
        if (consumer != nullptr && consumer->traverseMark != 2)
            return;
    }
    node->DestroyData();
}

namespace {

/* the rule of the operation id never reads the data of the node itself */
bool RuleSkipsOwnData(int id)
{
    // The list must agree with the rules: one that starts to read its node's data has to leave it.
    // An id not listed keeps its data, which costs memory but not correctness.
    switch (id) {
    case 0: /* a leaf: no rule */
    case M_SUM:
    case M_SUB:
    case M_SUMDIM:
    case M_SUBDIM:
    case M_SCALEANDSHIFT:
    case M_MULTIPLY:
    case M_MULTIPLYDIM:
    case M_DIV:
    case M_MATRIXMUL:
    case M_MATRIXMULBATCHED:
    case M_OPERATION:
    case M_POWER:
    case S_SPLIT:
    case S_SPLIT_LIST:
    case S_MERGE:
    case S_UNSQUEEZE:
    case R_REDUCEMEAN:
    case R_REDUCEVARIANCE:
        return true;
    default:
        return false;
    }
}

/* the consumer's rule never reads the data of its input at position tail */
bool RuleSkipsInputData(const XTensor* consumer, int tail)
{
    switch (consumer->income.typeID) {
    case M_SUM:
    case M_SUB:
    case M_SUMDIM:
    case M_SUBDIM:
    case M_SCALEANDSHIFT:
    case S_SPLIT:
    case S_SPLIT_LIST:
    case S_MERGE:
    case S_UNSQUEEZE:
    case R_REDUCEMEAN:
        return true;
    case F_SOFTMAX:
    case F_LOGSOFTMAX:
        /* the backward forms read the output */
        return tail == 0;
    case M_OPERATION:
        /* the bias: only the node's gradient is summed for it */
        return tail == 2;
    default:
        return false;
    }
}

/* no rule of the node or of its consumers reads the node's data */
bool DataIsUnread(const XTensor* node)
{
    if (!RuleSkipsOwnData(node->income.typeID))
        return false;
    const XLink& outgo = node->outgo;
    for (int i = 0; i < outgo.tailNum; i++) {
        const XTensor* consumer = outgo.tails[i];
        if (consumer == nullptr)
            continue;
        const XLink& income = consumer->income;
        // A tensor can feed one consumer at several positions, so each is tested. One that is the
        // bias of an M_OPERATION and also a factor in an M_MULTIPLY keeps its data because of the
        // second use.
        for (int j = 0; j < income.tailNum; j++) {
            if (income.tails[j] == node && !RuleSkipsInputData(consumer, j))
                return false;
        }
    }
    return true;
}

} // namespace

void XNet::ReleaseUnreadData(XTensor& root)
{
    // Visited nodes are kept in a set of their own, so the traverseMark of the graph stays
    // untouched.
    std::unordered_set<const XTensor*> seen;
    std::vector<XTensor*> stack(1, &root);
    seen.insert(&root);
    while (!stack.empty()) {
        XTensor* node = stack.back();
        stack.pop_back();
        // The root is treated like the other nodes: a graph-owned M_SUM root without consumers
        // loses its data here. Values still wanted must be read before the call. Nodes already
        // released are passed over by the null test.
        if (node->isGraphOwned && !node->varFlag && node->data != nullptr && DataIsUnread(node))
            node->DestroyData();
        XLink& income = node->income;
        for (int i = 0; i < income.tailNum; i++) {
            XTensor* input = income.tails[i];
            if (input != nullptr && seen.insert(input).second)
                stack.push_back(input);
        }
    }
}

void XNet::Dump(FILE* file)
{
    // Shows the nodes of the last Traverse, inputs first. After an efficient backward pass many
    // gradients are already deleted, hence the second form of output.
    for (int i = 0; i < orderedNodes.count; i++) {
        XTensor* node = static_cast<XTensor*>(orderedNodes.GetItem(i));
        std::fprintf(file, "node %d: %d\n", i, node->id);
        node->Dump(file, "tensor: ", -1, 0, 0);
        if (node->grad != nullptr)
            node->grad->Dump(file, "grad: ", -1, 0, 0);
        else
            std::fprintf(file, "no gradient!\n");
        std::fprintf(file, "\n");
    }
}

void XNet::ShowNetwork(FILE* file, XTensor* node)
{
    // Replaces the node lists and marks of an earlier traversal with those of the graph below this
    // node.
    Traverse(*node);
    XLink::ShowNode(file, node);
    for (int i = orderedNodes.count - 1; i >= 0; i--)
        XLink::ShowNode(file, static_cast<XTensor*>(orderedNodes.GetItem(i)));
}

} // namespace vek
