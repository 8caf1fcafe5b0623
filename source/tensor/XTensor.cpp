/*
 * Ties a shape record to a block of storage and keeps the two in step while tensors are created,
 * resized, copied, assigned and deleted. Sizes flow into ResizeTo, which gives back the old block,
 * records the new shape and, if asked, takes a new block of StorageBytes bytes. ReleaseData picks
 * the way back from mem, isInGlobalMem, signature and the current shape, so those must stay
 * unchanged until the block is released. When a tensor that other graph nodes still read is
 * overwritten or deleted, a substitute takes over its block. The factories at the end differ
 * mainly in where storage comes from and whether it is cleared.
 */
#include "XTensor.h"

#include <pthread.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "XDevice.h"
#include "XMem.h"
#include "XUtility.h"
#include "core/movement/CopyValues.h"

namespace vek {

/* the tensor id counter and its mutex; the mutex is initialised statically, so it is
 * ready before the first id is given out (during static initialisation, by NULLTensor)
 * and every read of the counter is made under it */
int tensorIDGlobal = 0;
pthread_mutex_t tensorMutex = PTHREAD_MUTEX_INITIALIZER;

/* Ids are ints. Every construction takes one, so a long run can use them all: after
 * INT_MAX the counter starts again at 0, and ids from then on repeat those of the
 * first tensors (only the graph and network dumps show them). */
int MakeTensorID()
{
    // Reading and advancing the counter under one lock keeps two threads from getting the same id.
    pthread_mutex_lock(&tensorMutex);
    const int id = tensorIDGlobal;
    // Comparing before adding avoids signed overflow at INT_MAX.
    tensorIDGlobal = id < INT_MAX ? id + 1 : 0;
    pthread_mutex_unlock(&tensorMutex);
    return id;
}

/* ---- construction, destruction, assignment ---------------------------------- */

XTensor::XTensor()
{
    // Init has to come first: it clears dataPointer and id, which the next two lines set.
    Init();
    SetDataPointer();
    id = MakeTensorID();
}

XTensor::XTensor(int myOrder, int myDevID, XMem* myMem)
{
    // This form records order, device and pool but no sizes, so unitNum stays 0 and there is no
    // storage until a Resize.
    VEK_CHECK((myOrder > 0), "Illegal tensor order1");
    Init();
    SetDataPointer();
    id = MakeTensorID();
    order = myOrder;
    mem = myMem;
    // A pool decides the device; myDevID counts only without one.
    devID = myMem != NULL ? myMem->devID : myDevID;
}

XTensor::XTensor(int myOrder, const int* myDimSize, TENSOR_DATA_TYPE myDataType, float myDenseRatio,
                 int myDevID, XMem* myMem)
{
    Init();
    SetDataPointer();
    id = MakeTensorID();
    order = myOrder;
    mem = myMem;
    devID = myMem != NULL ? myMem->devID : myDevID;
    // A negative order leaves a tensor without shape or storage. Otherwise the storage is zeroed
    // when it comes from the heap.
    if (order >= 0)
        Resize(myOrder, myDimSize, myDataType, myDenseRatio);
}

XTensor::XTensor(const XTensor* reference)
{
    Init();
    SetDataPointer();
    id = MakeTensorID();
    // Takes shape, type, device and pool from the reference, but no values. A null or unshaped
    // reference leaves the tensor empty.
    InitTensor(this, reference);
}

XTensor::XTensor(const XTensor& reference)
{
    Init();
    SetDataPointer();
    id = MakeTensorID();
    // Copies the shape alone; the pointers, device and pool that ShallowCopy leaves out are set by
    // the lines that follow.
    ShallowCopy(reference);
    data = NULL;
    hostData = NULL;
    devID = reference.devID;
    mem = reference.mem;

    if (reference.isTemporary) {
        /* take over the data and the graph place of the result */
        data = reference.data;
        // These three tell ReleaseData how to give the block back, so they must travel with the
        // pointer. The source's pointer is then cleared through dataPointer, which works although
        // the reference is const, and its destructor finds nothing to free.
        signature = reference.signature;
        isInGlobalMem = reference.isInGlobalMem;
        isShared = reference.isShared;
        *reference.dataPointer = NULL;
        XLink::Replace(&reference, this);
    }
    else {
        /* a tensor without data copies as its shape alone */
        if (reference.data != NULL) {
            InitTensor(this, &reference);
            _CopyValues(&reference, this, NULL);
        }
        VEK_CHECK((outgo.tailNum == 0), "The node has outgoing edge to other nodes!");
        XLink::CopyIncoming(&reference, this);
    }
    // Set last, because the Resize inside InitTensor has turned the flag on whatever the source's
    // state was.
    isInitialized = reference.isInitialized;
    // A copy of a temporary is temporary too, so copying it again moves the block once more
    // instead of duplicating it.
    isTemporary = reference.isTemporary;
}

XTensor::~XTensor()
{
    // This must run before the edges are cleared, since the outgoing ones show that the data is
    // still needed. DestroyData then finds null pointers and leaves the substitute's block alone.
    if (outgo.tailNum > 0)
        HandOverToSubstitute();
    XLink::ClearOutgoing(this);
    XLink::ClearIncoming(this);
    DestroyData();
    // The gradient tensor belongs to this one and goes with it.
    delete grad;
    grad = NULL;
}

void XTensor::HandOverToSubstitute()
{
    /* a header of the same shape that takes the data and everything that belongs to it */
    XTensor* s = new XTensor();
    s->ShallowCopy(*this);
    // ShallowCopy leaves these out, yet the substitute needs device, pool, signature and flags to
    // release the block later.
    s->devID = devID;
    s->mem = mem;
    s->isInitialized = isInitialized;
    s->data = data;
    s->hostData = hostData;
    s->signature = signature;
    s->isInGlobalMem = isInGlobalMem;
    s->isShared = isShared;
    s->SetTMPFlag(true);
    s->isGraphOwned = true;
    // From here the substitute is the sole holder; a pointer left behind would make this tensor
    // free the same block a second time.
    data = NULL;
    hostData = NULL;
    isInGlobalMem = false;
    XLink::Replace(this, s);
}

XTensor& XTensor::operator=(const XTensor& tensor)
{
    // Without this test, a self-assignment could free the very data it is about to copy.
    if (this == &tensor)
        return *this;

    /* the consumers of the old value keep reading it, from a substitute */
    if (outgo.tailNum > 0) {
        HandOverToSubstitute();
        XLink::ClearOutgoing(this);
        XLink::ClearIncoming(this);
    }

    const long long bytes = (long long)unitNum * unitSize;
    // The old block is reused when both tensors are dense, on the CPU and equal in bytes, even if
    // shape or type differ: 12 floats and 6 doubles both take 48 bytes. Sparse tensors are
    // excluded because their storage is not unitNum * unitSize. After a hand-over data is null, so
    // a new block is taken.
    const bool inPlace = isInitialized && !isSparse && !tensor.isSparse && data != NULL &&
                         bytes == (long long)tensor.unitNum * tensor.unitSize && devID < 0 &&
                         tensor.devID < 0 && devID == tensor.devID;
    if (inPlace && tensor.data != NULL) {
        XMemCopy(data, devID, tensor.data, tensor.devID, (size_t)bytes);
        if (hostData != NULL && tensor.hostData != NULL)
            XMemCopy(hostData, -1, tensor.hostData, -1, (size_t)bytes);
    }
    else {
        // Released while the old shape, device and pool are still recorded. A tensor that was
        // initialized before keeps its own device and pool; a new one adopts those of the source.
        DestroyData();
        if (!isInitialized) {
            devID = tensor.devID;
            mem = tensor.mem;
        }
        /* a source without data gives its shape alone */
        if (tensor.data != NULL) {
            Resize(tensor.order, tensor.dimSize, tensor.dataType, tensor.denseRatio);
            _CopyValues(&tensor, this, NULL);
        }
    }

    // Has to follow the release above, which derives the byte count from the old shape.
    ShallowCopy(tensor);
    isInitialized = tensor.isInitialized;
    // The target outlives the expression, so a later copy of it must duplicate the data and not
    // take it away.
    isTemporary = false;

    VEK_CHECK((outgo.tailNum == 0), "The node has outgoing edge to other nodes!");
    XLink::Replace(&tensor, this);
    return *this;
}

/* ---- record operations ------------------------------------------------------- */

void XTensor::Init()
{
    // Sets fields and frees nothing, so it may run only while the tensor holds no storage. An
    // order of -1 means no shape yet, which differs from order 0, a single element.
    id = -1;
    mem = NULL;
    signature = 0;
    data = NULL;
    hostData = NULL;
    dataPointer = NULL;
    devID = -1;
    order = -1;
    std::memset(dimSize, 0, sizeof(dimSize));
    std::memset(dimSizeRDI, 0, sizeof(dimSizeRDI));
    dataType = X_FLOAT;
    unitSize = 4;
    unitNum = 0;
    isSparse = false;
    nonZeroNum = 0;
    denseRatio = 1.0F;
    isShared = false;
    isDefaultDType = true;
    isInGlobalMem = false;
    std::memset(dimFullyValued, 0, sizeof(dimFullyValued));
    isInitialized = false;
    isTemporary = false;
    isGraphOwned = false;
    isGrad = false;
    varFlag = false;
    traverseMark = 0;
    grad = NULL;
}

void XTensor::SetDataPointer()
{
    dataPointer = &data;
}

void XTensor::ShallowCopy(const XTensor& tensor)
{
    // Leaves out id, data, device, pool, ownership flags and graph links; callers set what they
    // need of these. The tensor must not hold a block of another size, or its release would use
    // the wrong byte count.
    order = tensor.order;
    std::memcpy(dimSize, tensor.dimSize, sizeof(dimSize));
    std::memcpy(dimSizeRDI, tensor.dimSizeRDI, sizeof(dimSizeRDI));
    dataType = tensor.dataType;
    unitSize = tensor.unitSize;
    unitNum = tensor.unitNum;
    isSparse = tensor.isSparse;
    nonZeroNum = tensor.nonZeroNum;
    denseRatio = tensor.denseRatio;
    isDefaultDType = tensor.isDefaultDType;
    std::memcpy(dimFullyValued, tensor.dimFullyValued, sizeof(dimFullyValued));
}

int XTensor::GetUnitSize(TENSOR_DATA_TYPE myDataType)
{
    switch (myDataType) {
    case X_INT:
        return 4;
    case X_INT8:
        return 1;
    case X_FLOAT:
        return 4;
    case X_FLOAT16:
        return 2;
    case X_DOUBLE:
        return 8;
    default:
        return 4;
    }
}

long long XTensor::StorageBytes() const
{
    long long bytes;
    // A sparse block is an int count followed by (int key, float value) items. With 10 elements
    // and a ratio of 0.25, 10 * 0.25 + 1 = 3.5 is cut to 3 items, so the block takes 4 + 3 * 8 =
    // 28 bytes.
    if (isSparse) {
        /* the reserved items, in single precision as one fused multiply-add */
        const long long itemNum = (long long)std::fmaf((float)unitNum, denseRatio, 1.0F);
        bytes = (long long)sizeof(int) + itemNum * (long long)(sizeof(int) + sizeof(float));
    }
    else {
        bytes = (long long)unitNum * unitSize;
    }
    // The upper bound is what lets GetDataSizeInChar narrow the result to int.
    VEK_CHECK((bytes >= 0 && bytes <= INT_MAX), "Illegal tensor size!");
    return bytes;
}

int XTensor::GetDataSizeInChar() const
{
    return (int)StorageBytes();
}

int XTensor::GetSize() const
{
    // For a sparse tensor this is the recorded non-zero count, which ResizeTo sets back to 0, and
    // not the number of reserved items.
    return isSparse ? nonZeroNum : unitNum;
}

int XTensor::GetDim(int dim) const
{
    // Any negative value, not just -1, means the last dimension.
    if (dim < 0)
        dim = order - 1;
    VEK_CHECK(dim < order, "dimenision is out of range!");
    /* a tensor of order 0 (or without a shape) has no last dimension */
    VEK_CHECK(dim >= 0, "dimenision is out of range!");
    return dimSize[dim];
}

void XTensor::SetDim(int* myDimSize)
{
    // dimSizeRDI holds the same sizes in reverse: (2, 3, 4) is stored there as (4, 3, 2). Order
    // must be set already, and unitNum and the storage are left alone, so the product of the sizes
    // has to stay the same.
    for (int i = 0; i < order; i++) {
        dimSize[i] = myDimSize[i];
        dimSizeRDI[order - 1 - i] = myDimSize[i];
    }
}

bool XTensor::IsSameShaped(const XTensor* a, const XTensor* b)
{
    if (a == NULL || b == NULL)
        return false;
    if (a->order != b->order)
        return false;
    for (int i = 0; i < a->order; i++) {
        if (a->dimSize[i] != b->dimSize[i])
            return false;
    }
    // Stricter than the name: a 2x3 float and a 2x3 int tensor do not match, since type, density
    // and sparsity count as well.
    return a->dataType == b->dataType && a->denseRatio == b->denseRatio && a->isSparse == b->isSparse;
}

bool XTensor::IsSameShaped(const XTensor* a, const XTensor* b, const XTensor* c)
{
    // Comparing b with c is not needed, as both equal a.
    return IsSameShaped(a, b) && IsSameShaped(a, c);
}

void XTensor::Reshape(int myOrder, const int* myDimSize)
{
    VEK_CHECK((myOrder >= 0 && myOrder <= MAX_TENSOR_DIM_NUM), "Illegal tensor order!");
    /* the product, held at INT_MAX + 1 once it can no longer equal any element count */
    long long num = 1;
    // Stops multiplying once the product is out of range but goes on looking for a zero: (65536,
    // 65536, 0) still gives 0. Each step multiplies a value of at most INT_MAX, so 64 bits are
    // enough.
    for (int i = 0; i < myOrder && num != 0; i++) {
        if (myDimSize[i] == 0)
            num = 0;
        else if (std::llabs(num) <= INT_MAX)
            num *= myDimSize[i];
    }
    if (std::llabs(num) > INT_MAX)
        num = (long long)INT_MAX + 1;
    using std::abs;
    // Signs are ignored, so (2, -6) fits 12 elements. The data stays where it is; only the view of
    // it changes, and with unitNum unchanged a later release still computes the right byte count.
    VEK_CHECK(abs(num) == unitNum, "Wrong size found when we reshape the tensor!");
    order = myOrder;
    for (int i = 0; i < myOrder; i++) {
        const int size = std::abs(myDimSize[i]);
        dimSize[i] = size;
        dimSizeRDI[order - 1 - i] = size;
    }
}

void XTensor::Reshape(int rowNum, int colNum)
{
    const int dims[2] = {rowNum, colNum};
    Reshape(2, dims);
}

void XTensor::Reshape(int num)
{
    // The parameter itself serves as a one-element size array.
    Reshape(1, &num);
}

bool XTensor::Resize(int myOrder, const int* myDimSize, TENSOR_DATA_TYPE myDataType, float myDenseRatio)
{
    return ResizeTo(myOrder, myDimSize, myDataType, myDenseRatio, true);
}

bool XTensor::Resize(const XTensor* myTensor)
{
    /* the old storage goes back with the size it was taken with, before the new ratio is set */
    ReleaseData();
    denseRatio = myTensor->denseRatio;
    isDefaultDType = myTensor->dataType == X_FLOAT;
    // The release inside ResizeTo does nothing now, as data is already null.
    return Resize(myTensor->order, myTensor->dimSize, myTensor->dataType, myTensor->denseRatio);
}

bool XTensor::ResizeTo(int myOrder, const int* myDimSize, TENSOR_DATA_TYPE myDataType, float myDenseRatio,
                       bool allocate)
{
    VEK_CHECK((myOrder >= 0 && myOrder <= MAX_TENSOR_DIM_NUM), "Illegal tensor order!");

    /* the old storage goes with the old shape */
    ReleaseData();
    // Fetched anew for the coming block, after the old block was released with the old signature.
    signature = mem != NULL ? mem->GetSignature() : 0;

    order = myOrder;
    nonZeroNum = 0;
    isInitialized = true;
    bool filled = true;
    bool zeroSize = false;
    long long num = 1;
    // A negative size records its absolute value but asks for no storage: (2, -3) gives 6
    // elements, null data and a result of true. Order 0 skips the loop and gives one element.
    for (int i = 0; i < order; i++) {
        long long size = myDimSize[i];
        if (size < 0) {
            filled = false;
            // Negated in 64 bits, so INT_MIN becomes 2147483648 and is rejected by the check below
            // instead of overflowing.
            size = -size;
        }
        zeroSize = zeroSize || size == 0;
        VEK_CHECK((size <= INT_MAX), "Illegal tensor size!");
        num *= size;
        VEK_CHECK((num <= INT_MAX), "Illegal tensor size!");
        dimSize[i] = (int)size;
        dimSizeRDI[order - 1 - i] = (int)size;
    }
    unitNum = (int)num;

    data = NULL;
    denseRatio = myDenseRatio;
    dataType = myDataType;
    isSparse = denseRatio < 1.0F;
    unitSize = GetUnitSize(dataType);
    isDefaultDType = dataType == X_FLOAT;

    // The shape is kept, but without storage; false here reports an empty tensor, not an error.
    if (zeroSize) {
        unitNum = 0;
        return false;
    }
    // Computed even when nothing is allocated, so the byte limit holds for headers too: 600
    // million floats fit an int count but not an int byte size.
    const size_t bytes = (size_t)StorageBytes();
    if (!filled || !allocate)
        return true;

    if (mem != NULL) {
        data = mem->Alloc(mem->devID, bytes);
        // Pool storage is not cleared here, so at least the item count of a sparse tensor must be
        // set. The heap path below zeroes the block, count included.
        ResetSparseCount();
        return data != NULL;
    }
    data = XMemAlloc(devID, bytes);
    XMemSet(devID, data, 0, bytes);
    return data != NULL;
}

void XTensor::ReleaseData()
{
    // A shared block is only forgotten, never freed. Without a pool it goes back to the heap
    // whatever isInGlobalMem says; a pool gets it back as global memory or by byte size and
    // signature.
    if (data != NULL && !isShared) {
        if (mem == NULL)
            XMemFree(devID, data);
        else if (isInGlobalMem)
            mem->ReleaseGlobal(devID, data);
        else
            mem->Release(data, GetDataSizeInChar(), signature);
    }
    data = NULL;
    isInGlobalMem = false;
}

void XTensor::ResetSparseCount()
{
    // BinarySearch trusts the leading int as the number of items, so leftover bytes there would
    // send it past the block.
    if (isSparse && data != NULL) {
        const int zero = 0;
        XMemCopy(data, devID, &zero, -1, sizeof(zero));
    }
}

void XTensor::DestroyData()
{
    ReleaseData();
    // The host copy is freed even when data is shared, as isShared covers data alone.
    delete[] static_cast<char*>(hostData);
    hostData = NULL;
}

void XTensor::AllocateData(XTensor* tensor, XMem* myMem, bool useBuf)
{
    if (tensor == NULL)
        return;
    const size_t bytes = (size_t)tensor->GetDataSizeInChar();
    if (myMem != NULL) {
        // The block may come from a pool other than tensor->mem, so the old one is not released
        // here; the tensor must arrive without data.
        VEK_CHECK((tensor->data == NULL), "Cannot renew the space for the tensor");
        if (useBuf) {
            tensor->data = myMem->AllocBuf(tensor->devID, bytes, 256);
            tensor->isInGlobalMem = false;
        }
        else {
            tensor->data = myMem->AllocGlobal(tensor->devID, bytes);
            tensor->isInGlobalMem = true;
        }
    }
    else {
        tensor->ReleaseData();
        // Neither this block nor those from the pool are cleared here, so a dense tensor must be
        // filled before it is read.
        tensor->data = bytes > 0 ? XMemAlloc(tensor->devID, bytes) : NULL;
        tensor->isInGlobalMem = true;
    }
    tensor->signature = 0;
    tensor->ResetSparseCount();
}

void XTensor::FreeData(XTensor* tensor, XMem* myMem, bool useBuf)
{
    if (tensor == NULL)
        return;
    // Pass the same pool as to AllocateData and keep the shape until then: the buffer goes back by
    // its byte size, and isInGlobalMem, set there, picks the path.
    if (myMem == NULL)
        XMemFree(tensor->devID, tensor->data);
    else if (tensor->isInGlobalMem)
        myMem->ReleaseGlobal(tensor->devID, tensor->data);
    else
        myMem->ReleaseBuf(tensor->devID, tensor->GetDataSizeInChar(), 256);
    tensor->data = NULL;
    tensor->isInGlobalMem = false;
}

void XTensor::FlushToMem(XMem* targetMem)
{
    if (targetMem == NULL)
        return;
    // CPU to CPU needs no move; any other pair ends in the failure below.
    if (targetMem->devID < 0 && devID < 0)
        return;
    VEK_FAIL("Recompile the code with USE_CUDA!");
}

void XTensor::SetTMPFlag(bool myIsTmp)
{
    isTemporary = myIsTmp;
}

void XTensor::SetGradFlag(bool myIsGrad)
{
    isGrad = myIsGrad;
}

void XTensor::SetVarFlag(bool myIsVar)
{
    varFlag = myIsVar;
    // Turning varFlag on also asks for a gradient, but turning it off leaves isGrad as it was.
    if (varFlag)
        SetGradFlag(true);
}

/* ---- element location and host data ------------------------------------------ */

void* XTensor::GetCell(const int* index, int size) const
{
    // One index per dimension, outermost first. They are reversed to pair up with dimSizeRDI and
    // checked before any address is formed.
    VEK_CHECK((size == order), "Illegal index!");

    int indexRDI[MAX_TENSOR_DIM_NUM];
    for (int i = 0; i < order; i++)
        indexRDI[order - 1 - i] = index[i];
    for (int i = 0; i < order; i++) {
        VEK_CHECK((indexRDI[i] < dimSizeRDI[i]), "Index is out of range!");
        VEK_CHECK((indexRDI[i] >= 0), "Index is out of range!");
    }

    /* order 0: the one element at offset 0 */
    int offset = order > 0 ? indexRDI[order - 1] : 0;
    // Row-major order, outermost dimension first. In shape (2, 3, 4), index (1, 2, 3) starts at 1,
    // becomes 2 + 1 * 3 = 5, then 3 + 5 * 4 = 23.
    for (int i = order - 2; i >= 0; i--)
        offset = indexRDI[i] + offset * dimSizeRDI[i];

    if (!isSparse)
        return data != NULL ? static_cast<char*>(data) + (size_t)offset * unitSize : NULL;

    float value;
    void* position;
    // Steps over the key to the value. An element that is not stored gives null, so callers must
    // test the result before reading it.
    if (BinarySearch(offset, value, position))
        return static_cast<char*>(position) + sizeof(int);
    return NULL;
}

bool XTensor::BinarySearch(int key, float& value, void*& position) const
{
    VEK_CHECK((isSparse), "A sparse tensor is required!");
    // The items are read as floats, so other types cannot be searched.
    VEK_CHECK((dataType == DEFAULT_DTYPE), "The tensor is not in the default type.");

    // On a miss value is 0 and position is the item with the nearest smaller key, or null if there
    // is none. With keys 2, 5, 9, searching 6 returns false with position at 5.
    value = 0;
    position = NULL;
    if (key < 0 || data == NULL)
        return false;
    int count;
    std::memcpy(&count, data, sizeof(int));
    char* items = static_cast<char*>(data) + sizeof(int);
    const size_t itemSize = sizeof(int) + sizeof(float);

    /* each item is (int key, float value), sorted by key */
    int low = 0;
    int high = count - 1;
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        char* item = items + (size_t)mid * itemSize;
        int k;
        std::memcpy(&k, item, sizeof(int));
        if (k == key) {
            std::memcpy(&value, item + sizeof(int), sizeof(float));
            position = item;
            return true;
        }
        if (k < key) {
            // Kept as the best lower neighbour so far; later steps can only move it to a larger
            // key that is still below the wanted one.
            position = item;
            low = mid + 1;
        }
        else {
            high = mid - 1;
        }
    }
    return false;
}

void XTensor::SetData(const void* d, int num, int beg)
{
    // A missing source or target is skipped silently, so a caller cannot tell that nothing was
    // written.
    if (data == NULL || d == NULL)
        return;
    VEK_CHECK(!isSparse, "TODO");
    // A part may be written: with 10 elements and beg 4, num may be 0 to 6.
    VEK_CHECK(num <= unitNum - beg, "Illegal size!");
    VEK_CHECK(beg >= 0 && num >= 0, "Illegal size!");
    XMemCopy(static_cast<char*>(data) + (size_t)beg * unitSize, devID, d, -1, (size_t)num * unitSize);
}

bool XTensor::CheckData(const void* d, int num, int beg)
{
    if (data == NULL || d == NULL)
        return false;
    VEK_CHECK(!isSparse, "TODO");
    // Unlike SetData, num must cover everything from beg to the end.
    VEK_CHECK(num == unitNum - beg, "Illegal size!");
    VEK_CHECK(beg >= 0 && num >= 0, "Illegal size!");
    if (devID >= 0)
        return true;
    // Compares bytes and not numbers, so 0.0 and -0.0 differ while NaNs with equal bits match.
    return std::memcmp(static_cast<char*>(data) + (size_t)beg * unitSize, d, (size_t)num * unitSize) == 0;
}

bool XTensor::CheckData(const void* d, int num, float tolerance, int beg)
{
    if (data == NULL || d == NULL)
        return false;
    VEK_CHECK(!isSparse, "TODO");
    VEK_CHECK(num == unitNum - beg, "Illegal size!");
    VEK_CHECK(beg >= 0 && num >= 0, "Illegal size!");
    // Read as floats whatever dataType says, so use this form on float tensors.
    const float* values = static_cast<const float*>(data) + beg;
    const float* answer = static_cast<const float*>(d);
    for (int i = 0; i < num; i++) {
        // Either tolerance is enough: 1000.05 against 1000 fails an absolute 0.01 but passes the
        // relative 0.0001.
        if (!IsFloatEqual(values[i], answer[i], tolerance, 0.0001F))
            return false;
    }
    return true;
}

bool IsFloatEqual(float a, float b, float absTolerance, float relTolerance)
{
    // Catches equal infinities and two zeros, whose differences or quotients below would be NaN.
    if (a == b)
        return true;
    if (std::fabs(a - b) < absTolerance)
        return true;
    // Divides by the larger magnitude, which cannot be 0 once a and b differ. A NaN fails each
    // comparison, so the result is false.
    const float relative = std::fabs(b) > std::fabs(a) ? (a - b) / b : (a - b) / a;
    return std::fabs(relative) < relTolerance;
}

/* ---- factories ------------------------------------------------------------------ */

void InitTensor(XTensor* tensor, int myOrder, const int* myDimSize, TENSOR_DATA_TYPE myDataType,
                float myDenseRatio, int myDevID, XMem* myMem)
{
    if (myMem != NULL) {
        if (tensor->mem == NULL) {
            /* heap storage goes back to the heap before the tensor adopts the pool */
            tensor->ReleaseData();
            tensor->mem = myMem;
            tensor->devID = myMem->devID;
        }
        // A tensor that already has a pool stays with it; myMem then only selects this path.
        tensor->Resize(myOrder, myDimSize, myDataType, myDenseRatio);
        return;
    }
    if (tensor->mem != NULL) {
        tensor->Resize(myOrder, myDimSize, myDataType, myDenseRatio);
        return;
    }

    bool allocate = true;
    // One negative size is enough to leave the tensor without storage, as in ResizeTo.
    for (int i = 0; i < myOrder; i++)
        allocate = allocate && myDimSize[i] >= 0;
    tensor->devID = myDevID == 1000 ? XDevice::GetGPUDevice() : myDevID;
    /* the shape first, then storage that is not zeroed */
    tensor->ResizeTo(myOrder, myDimSize, myDataType, myDenseRatio, false);
    // ResizeTo computed unitNum, so this must follow it; an empty tensor gets no block.
    if (allocate && tensor->unitNum > 0)
        XTensor::AllocateData(tensor, NULL, false);
}

void InitTensor(XTensor* tensor, const XTensor* reference)
{
    // An unusable reference leaves the tensor unchanged. ResizeTo records absolute sizes, so a
    // reference made without storage still yields a tensor with storage.
    if (reference == NULL || reference->order < 0)
        return;
    InitTensor(tensor, reference->order, reference->dimSize, reference->dataType, reference->denseRatio,
               reference->devID, reference->mem);
}

void InitTensor1D(XTensor* tensor, int num, TENSOR_DATA_TYPE myDataType, int myDevID, XMem* myMem)
{
    // The array may live on the stack, as ResizeTo copies the sizes. A ratio of 1.0 makes this and
    // the other fixed-order forms dense.
    const int dims[1] = {num};
    InitTensor(tensor, 1, dims, myDataType, 1.0F, myDevID, myMem);
}

void InitTensor2D(XTensor* tensor, int rowNum, int colNum, TENSOR_DATA_TYPE myDataType, int myDevID,
                  XMem* myMem)
{
    const int dims[2] = {rowNum, colNum};
    InitTensor(tensor, 2, dims, myDataType, 1.0F, myDevID, myMem);
}

void InitTensor3D(XTensor* tensor, int d0, int d1, int d2, TENSOR_DATA_TYPE myDataType, int myDevID,
                  XMem* myMem)
{
    const int dims[3] = {d0, d1, d2};
    InitTensor(tensor, 3, dims, myDataType, 1.0F, myDevID, myMem);
}

void InitTensor4D(XTensor* tensor, int d0, int d1, int d2, int d3, TENSOR_DATA_TYPE myDataType, int myDevID,
                  XMem* myMem)
{
    const int dims[4] = {d0, d1, d2, d3};
    InitTensor(tensor, 4, dims, myDataType, 1.0F, myDevID, myMem);
}

void InitTensor5D(XTensor* tensor, int d0, int d1, int d2, int d3, int d4, TENSOR_DATA_TYPE myDataType,
                  int myDevID, XMem* myMem)
{
    const int dims[5] = {d0, d1, d2, d3, d4};
    InitTensor(tensor, 5, dims, myDataType, 1.0F, myDevID, myMem);
}

XTensor* NewTensor(int myOrder, const int* myDimSize, TENSOR_DATA_TYPE myDataType, float myDenseRatio,
                   int myDevID, XMem* myMem)
{
    // The pool case goes through the constructor; the heap case goes through InitTensor, which
    // leaves the values unset and accepts 1000 for the current GPU device.
    if (myMem != NULL)
        return new XTensor(myOrder, myDimSize, myDataType, myDenseRatio, myDevID, myMem);
    XTensor* tensor = new XTensor();
    InitTensor(tensor, myOrder, myDimSize, myDataType, myDenseRatio, myDevID, NULL);
    return tensor;
}

XTensor* NewTensor1D(int num, TENSOR_DATA_TYPE myDataType, int myDevID, XMem* myMem)
{
    const int dims[1] = {num};
    return NewTensor(1, dims, myDataType, 1.0F, myDevID, myMem);
}

XTensor* NewTensor2D(int rowNum, int colNum, TENSOR_DATA_TYPE myDataType, int myDevID, XMem* myMem)
{
    const int dims[2] = {rowNum, colNum};
    return NewTensor(2, dims, myDataType, 1.0F, myDevID, myMem);
}

XTensor* NewTensor3D(int d0, int d1, int d2, TENSOR_DATA_TYPE myDataType, int myDevID, XMem* myMem)
{
    const int dims[3] = {d0, d1, d2};
    return NewTensor(3, dims, myDataType, 1.0F, myDevID, myMem);
}

XTensor* NewTensor4D(int d0, int d1, int d2, int d3, TENSOR_DATA_TYPE myDataType, int myDevID, XMem* myMem)
{
    const int dims[4] = {d0, d1, d2, d3};
    return NewTensor(4, dims, myDataType, 1.0F, myDevID, myMem);
}

XTensor* NewTensor5D(int d0, int d1, int d2, int d3, int d4, TENSOR_DATA_TYPE myDataType, int myDevID,
                     XMem* myMem)
{
    const int dims[5] = {d0, d1, d2, d3, d4};
    return NewTensor(5, dims, myDataType, 1.0F, myDevID, myMem);
}

XTensor* XTensor::NewHeader(int myOrder, const int* myDimSize, TENSOR_DATA_TYPE myDataType,
                            float myDenseRatio, int myDevID, XMem* myMem)
{
    XTensor* tensor = new XTensor();
    // Set before ResizeTo, which reads the signature from the pool.
    tensor->mem = myMem;
    tensor->devID = myMem != NULL ? myMem->devID : myDevID;
    tensor->ResizeTo(myOrder, myDimSize, myDataType, myDenseRatio, false);
    return tensor;
}

XTensor* NewTensor(const XTensor* a, bool isFilled)
{
    VEK_CHECK((a != NULL), "Empty input!");
    // Unfilled gives the shape alone. Filled gives new storage, but in neither case are the values
    // of a copied.
    if (!isFilled && a->order >= 0)
        return XTensor::NewHeader(a->order, a->dimSize, a->dataType, a->denseRatio, a->devID, a->mem);
    return new XTensor(a->order, a->dimSize, a->dataType, a->denseRatio, a->devID, a->mem);
}

void DelTensor(XTensor* tensor)
{
    delete tensor;
}

XTensor* NewTensorBuf(int myOrder, const int* myDimSize, TENSOR_DATA_TYPE myDataType, float myDenseRatio,
                      int myDevID, XMem* myMem)
{
    // Scratch storage has to go back through DelTensorBuf: the plain destructor would hand a pool
    // buffer to Release instead of ReleaseBuf.
    XTensor* tensor = XTensor::NewHeader(myOrder, myDimSize, myDataType, myDenseRatio, myDevID, myMem);
    /* sized for the tensor's own layout, so a sparse scratch tensor has room for its items */
    const size_t bytes = (size_t)tensor->GetDataSizeInChar();
    if (myMem != NULL)
        tensor->data = myMem->AllocBuf(myMem->devID, bytes, 256);
    else
        tensor->data = bytes > 0 ? XMemAlloc(myDevID, bytes) : NULL;
    tensor->ResetSparseCount();
    return tensor;
}

XTensor* NewTensorBuf(const XTensor* reference, int myDevID, XMem* myMem)
{
    return NewTensorBuf(reference->order, reference->dimSize, reference->dataType, reference->denseRatio,
                        myDevID, myMem);
}

void DelTensorBuf(XTensor* tensor)
{
    if (tensor == NULL)
        return;
    // The buffer is returned by byte size, not by pointer, so the shape must still need as many
    // bytes as when it was taken.
    if (tensor->mem != NULL)
        tensor->mem->ReleaseBuf(tensor->devID, tensor->GetDataSizeInChar(), 256);
    else
        XMemFree(tensor->devID, tensor->data);
    // Cleared so that the destructor does not release the block again.
    tensor->data = NULL;
    delete tensor;
}

} // namespace vek
