/* The tensor record and the tensor factories.
 *
 * XTensor is the one value type of the library: an array of at most
 * MAX_TENSOR_DIM_NUM dimensions (row-major over dimSize), its storage on the heap
 * or in a memory pool, its shape in two orders, its element type, optional sparse
 * storage, the flags of automatic differentiation, its owned gradient and its two
 * graph edges.
 *
 * Shapes: a negative size makes a header (the absolute sizes, no data) whose data
 * pointer operations set and clear themselves; a size of 0 gives no elements and
 * no data; order 0 is a scalar with one element.
 *
 * Ownership: a tensor owns its heap data and its gradient; pool data belongs to
 * the pool and is only handed back to it (with the signature it was taken under,
 * so that releases after a Clear of the pool are ignored).
 *   - A graph-recording operation returns its result marked temporary.
 *   - A tensor that is destroyed, or assigned a new value, while other tensors
 *     still consume it first hands its data and its graph place to a substitute:
 *     a temporary heap tensor that the graph owns (isGraphOwned) and deletes when
 *     the last consumer unlinks. Only such tensors are ever deleted by the graph,
 *     so a temporary the client declared on the stack is never deleted by it.
 *   - Assigning a result copies its values, clears the temporary mark and takes
 *     the result's graph place; constructing from a temporary takes over its data
 *     and place and stays temporary. Clients keep results by assignment.
 *   - A pool must outlive every tensor that took memory from it.
 */
#ifndef PLOVIK_XTENSOR_H
#define PLOVIK_XTENSOR_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "XDataType.h"
#include "XGlobal.h"
#include "XLink.h"

namespace vek {

class XMem;

/* the largest number of dimensions of a tensor */
constexpr int MAX_TENSOR_DIM_NUM = 8;

/* the next tensor id (0 for the first tensor, NULLTensor; after INT_MAX it starts again at 0) */
int MakeTensorID();

class XTensor {
  public:
    /* unique id, printed by the graph dumps */
    int id;
    /* the pool that holds the data; NULL = heap */
    XMem* mem;
    /* the pool's signature when the data was taken from it; 0 for heap data */
    std::uint64_t signature;
    /* dense elements, or the sparse item list (an int count, then (int key, float value) pairs) */
    void* data;
    /* host-side copy of device data; never allocated on the CPU */
    void* hostData;
    /* the address of data, so that an operation holding the tensor read-only can clear it */
    void** dataPointer;
    /* device of the data: -1 = CPU */
    int devID;
    /* number of dimensions; -1 until a shape is set */
    int order;
    /* sizes, outermost first */
    int dimSize[MAX_TENSOR_DIM_NUM];
    /* the same sizes in reverse order: dimSizeRDI[0] is the last, contiguous dimension */
    int dimSizeRDI[MAX_TENSOR_DIM_NUM];
    TENSOR_DATA_TYPE dataType;
    /* bytes per element */
    int unitSize;
    /* number of elements, dense or not */
    int unitNum;
    /* denseRatio < 1: data holds the sparse item list */
    bool isSparse;
    /* number of stored items of a sparse tensor */
    int nonZeroNum;
    /* fraction of the elements for which sparse storage is reserved; 1 = dense */
    float denseRatio;
    /* the data is not owned by the tensor */
    bool isShared;
    /* dataType == X_FLOAT */
    bool isDefaultDType;
    /* the data was obtained outside the pool's blocks and is released the same way */
    bool isInGlobalMem;
    /* per dimension, every index holds a stored value (sparse) */
    bool dimFullyValued[MAX_TENSOR_DIM_NUM];
    /* a shape has been set */
    bool isInitialized;
    /* an intermediate result of a graph-recording operation */
    bool isTemporary;
    /* a temporary heap tensor made by the library (a substitute) that the graph
     * deletes when its last consumer unlinks */
    bool isGraphOwned;
    /* the node needs a gradient */
    bool isGrad;
    /* a trainable variable */
    bool varFlag;
    /* visit mark of graph traversals */
    int traverseMark;
    /* the gradient, owned */
    XTensor* grad;
    /* the operation that produced the tensor, and the tensors that consume it; the
     * graph bookkeeping changes them also on tensors that are read as constants */
    mutable XLink income;
    mutable XLink outgo;

    /* an uninitialised tensor: order -1, no data */
    XTensor();
    /* an order, a device and a pool, no sizes and no data; myOrder must be above 0 */
    XTensor(int myOrder, int myDevID, XMem* myMem);
    /* a shaped tensor: storage from the pool (not zeroed) or zeroed heap storage,
     * none when a size is negative or 0; a negative order leaves it uninitialised */
    XTensor(int myOrder, const int* myDimSize, TENSOR_DATA_TYPE myDataType = X_FLOAT,
            float myDenseRatio = 1.0F, int myDevID = -1, XMem* myMem = NULL);
    /* the reference's shape, type, dense ratio, device and pool with fresh, unfilled storage */
    explicit XTensor(const XTensor* reference);
    /* from a temporary: takes over its data and graph place and stays temporary;
     * otherwise: a copy of its values in fresh storage and a copy of its incoming edge */
    XTensor(const XTensor& reference);
    ~XTensor();
    /* copies the values, takes the source's graph place, clears the temporary mark */
    XTensor& operator=(const XTensor& tensor);

    /* every field to its default; the edges are left as they are */
    void Init();
    void SetDataPointer();
    /* the shape and type descriptors of another tensor (not its data, identity or edges) */
    void ShallowCopy(const XTensor& tensor);

    static int GetUnitSize(TENSOR_DATA_TYPE myDataType);
    /* bytes of the storage: unitNum * unitSize, or 4 + 8n for n reserved sparse items */
    int GetDataSizeInChar() const;
    /* nonZeroNum for a sparse tensor, unitNum for a dense one */
    int GetSize() const;
    /* the size of dimension dim; a negative dim is the last dimension */
    int GetDim(int dim) const;
    /* overwrites the sizes (unitNum is unchanged) */
    void SetDim(int* myDimSize);

    static bool IsSameShaped(const XTensor* a, const XTensor* b);
    static bool IsSameShaped(const XTensor* a, const XTensor* b, const XTensor* c);

    /* new sizes with the same number of elements; the data is untouched */
    void Reshape(int myOrder, const int* myDimSize);
    void Reshape(int rowNum, int colNum);
    void Reshape(int num);

    /* a new shape and type with new storage (see the shape constructor); false when
     * a size is 0 or the pool gave no memory */
    bool Resize(int myOrder, const int* myDimSize, TENSOR_DATA_TYPE myDataType = X_FLOAT,
                float myDenseRatio = 1.0F);
    bool Resize(const XTensor* myTensor);

    /* releases the data (to the heap or the pool) and the host copy */
    void DestroyData();
    /* storage of the tensor's size: from the pool's scratch buffer (useBuf) or the
     * pool's global allocation, or from the heap without a pool; not zeroed */
    static void AllocateData(XTensor* tensor, XMem* myMem = NULL, bool useBuf = false);
    /* the reverse of AllocateData */
    static void FreeData(XTensor* tensor, XMem* myMem = NULL, bool useBuf = false);
    /* moves device data into a CPU pool; nothing to do without accelerators */
    void FlushToMem(XMem* targetMem);

    /* ---- tensor text format (XTensorFormat.cpp) ---- */
    /* writes one dump when verboseLevel >= verbose: the label and a blank when a label
     * is given, the header line, then the elements beg .. beg + n - 1 (all from beg on
     * when n <= 0) on one line; a tensor without data is written as zeros */
    void Dump(FILE* file, const char* label = NULL, int n = -1, int beg = 0, int verbose = 0) const;
    /* the same for a copy of tensor (made by the shape constructor and _CopyValues) */
    static void Dump(const XTensor* tensor, FILE* file, const char* label = NULL, int n = -1, int beg = 0,
                     int verbose = 0);
    /* reads one dense float or int dump written with the label into this tensor, whose
     * order, sizes and (once shaped) type must be the dump's; a fault of the text stops
     * the process */
    void Read(FILE* file, const char* label);
    /* ---- end of tensor text format ---- */

    void SetTMPFlag(bool myIsTmp = true);
    void SetGradFlag(bool myIsGrad = true);
    /* true also sets isGrad */
    void SetVarFlag(bool myIsVar = true);

    /* the address of element (index[0], ..., index[size-1]); for a sparse tensor the
     * address of its stored value, or NULL when it is not stored */
    void* GetCell(const int* index, int size) const;
    /* sparse lookup of an element offset: the value and the item (or, when not found,
     * the item with the largest key below it, or NULL) */
    bool BinarySearch(int key, float& value, void*& position) const;
    /* copies num host elements into the dense data from element beg on */
    void SetData(const void* d, int num, int beg = 0);
    /* the num elements from element beg on equal the array byte for byte */
    bool CheckData(const void* d, int num, int beg = 0);
    /* the same for floats within the tolerance (IsFloatEqual, relative 0.0001) */
    bool CheckData(const void* d, int num, float tolerance, int beg = 0);

    /* ---- element access, filling and checking (XTensorAccess.cpp) ---- */
    /* element offsets of an order-2 and an order-3 tensor */
    int GetOffset2D(int row, int col) const;
    int GetOffset3D(int d0, int d1, int d2) const;
    /* key (row-major offset) and value of stored item i of a sparse float tensor */
    int GetKeyInSparse(int i) const;
    float GetInSparse(int i) const;

    /* single elements, each index checked; the setters return false for an element
     * a sparse tensor does not store */
    float Get(const int* index, int size) const;
    float Get1D(int i) const;
    float Get2D(int ni, int mi) const;
    float Get3D(int d0, int d1, int d2) const;
    int Get1DInt(int i) const;
    int Get2DInt(int ni, int mi) const;
    int Get3DInt(int d0, int d1, int d2) const;
    bool Set(float value, const int* index, int size);
    bool Set1D(float value, int i);
    bool Set2D(float value, int ni, int mi);
    bool Set3D(float value, int d0, int d1, int d2);
    bool SetInt(int value, const int* index, int size);
    bool Set1DInt(int value, int i);
    bool Set2DInt(int value, int ni, int mi);
    bool Set3DInt(int value, int d0, int d1, int d2);
    /* element (ni, mi) += value of a dense float tensor */
    bool Add2D(float value, int ni, int mi);

    /* all dense bytes 0, or no stored item; nothing for device data */
    void SetZeroAll(class XStream* stream = NULL);
    /* uniform values: per element fma((float)rand() * (upper - lower), 2^-31, lower) */
    void SetDataRand(float lower = 0.0F, float upper = 1.0F);
    /* Gaussian values of GaussRand */
    void SetDataRandn(float mean = 0.0F, float standardDeviation = 1.0F);
    /* every element of an int tensor = its index along dimension dim */
    void SetAscendingOrder(int dim);
    /* value at each of num element offsets; values[i] at offsets[i] */
    void SetDataBatched(unsigned long long* offsets, float value, int num);
    void SetDataBatchedWithValues(unsigned long long* offsets, void* values, int num);
    /* stored items of a sparse tensor; non-zero floats of a dense one */
    int GetNonzeroSize() const;
    /* graph-recording arithmetic, each a new temporary: with a tensor b, Sum(*this, b, 1),
     * Sub(*this, b, 1), Multiply(*this, b, 0, 0) and Div(*this, b, 0, 0); with a number v,
     * ScaleAndShift(*this, 1, v), (1, -v), (v, 0) and (1/v, 0) with 1/v in single precision */
    XTensor operator+(const XTensor& tensor) const;
    XTensor operator-(const XTensor& tensor) const;
    XTensor operator*(const XTensor& tensor) const;
    XTensor operator/(const XTensor& tensor) const;
    XTensor operator+(float shift) const;
    XTensor operator-(float shift) const;
    XTensor operator*(float scale) const;
    XTensor operator/(float scale) const;
    /* ScaleAndShift(*this, scale, shift) */
    XTensor Lin(float scale, float shift) const;
    /* ---- end of element access, filling and checking ---- */

  private:
    friend void InitTensor(XTensor*, int, const int*, TENSOR_DATA_TYPE, float, int, XMem*);
    friend XTensor* NewTensor(const XTensor*, bool);
    friend XTensor* NewTensorBuf(int, const int*, TENSOR_DATA_TYPE, float, int, XMem*);

    /* a new heap tensor of the shape given without data (order 0 included), on the
     * pool's device when a pool is given */
    static XTensor* NewHeader(int myOrder, const int* myDimSize, TENSOR_DATA_TYPE myDataType,
                              float myDenseRatio, int myDevID, XMem* myMem);
    /* Resize that allocates only when allocate is true (and no size is negative) */
    bool ResizeTo(int myOrder, const int* myDimSize, TENSOR_DATA_TYPE myDataType, float myDenseRatio,
                  bool allocate);
    /* bytes of the storage of the current shape, checked to fit an int */
    long long StorageBytes() const;
    /* releases the data only */
    void ReleaseData();
    /* fresh sparse storage stores no item */
    void ResetSparseCount();
    /* gives the data and the graph place to a new substitute owned by the graph */
    void HandOverToSubstitute();
};

/* a == b, or |a - b| < absTolerance, or the difference relative to the larger of
 * the two below relTolerance */
bool IsFloatEqual(float a, float b, float absTolerance, float relTolerance);

/* ---- element access: Gaussian draws (XTensorAccess.cpp) ---- */
/* mean + standardDeviation * z for a standard normal z (Box-Muller; every second
 * call draws two rand() values, the other reuses them); one process-wide state */
double GaussRand(float mean, float standardDeviation);
/* ---- end of Gaussian draws ---- */

/* the empty tensor built at start-up (id 0) */
extern XTensor NULLTensor;

/* Factories. InitTensor gives an existing tensor a shape and storage: from the
 * tensor's pool, or the given pool, or else the heap (not zeroed). NewTensor makes
 * a tensor on the heap; DelTensor deletes it. */
void InitTensor(XTensor* tensor, int myOrder, const int* myDimSize, TENSOR_DATA_TYPE myDataType = X_FLOAT,
                float myDenseRatio = 1.0F, int myDevID = -1, XMem* myMem = NULL);
/* the reference's shape, type, dense ratio, device and pool; nothing for an unshaped reference */
void InitTensor(XTensor* tensor, const XTensor* reference);
void InitTensor1D(XTensor* tensor, int num, TENSOR_DATA_TYPE myDataType = X_FLOAT, int myDevID = -1,
                  XMem* myMem = NULL);
void InitTensor2D(XTensor* tensor, int rowNum, int colNum, TENSOR_DATA_TYPE myDataType = X_FLOAT,
                  int myDevID = -1, XMem* myMem = NULL);
void InitTensor3D(XTensor* tensor, int d0, int d1, int d2, TENSOR_DATA_TYPE myDataType = X_FLOAT,
                  int myDevID = -1, XMem* myMem = NULL);
void InitTensor4D(XTensor* tensor, int d0, int d1, int d2, int d3, TENSOR_DATA_TYPE myDataType = X_FLOAT,
                  int myDevID = -1, XMem* myMem = NULL);
void InitTensor5D(XTensor* tensor, int d0, int d1, int d2, int d3, int d4,
                  TENSOR_DATA_TYPE myDataType = X_FLOAT, int myDevID = -1, XMem* myMem = NULL);

XTensor* NewTensor(int myOrder, const int* myDimSize, TENSOR_DATA_TYPE myDataType = X_FLOAT,
                   float myDenseRatio = 1.0F, int myDevID = -1, XMem* myMem = NULL);
XTensor* NewTensor1D(int num, TENSOR_DATA_TYPE myDataType = X_FLOAT, int myDevID = -1, XMem* myMem = NULL);
XTensor* NewTensor2D(int rowNum, int colNum, TENSOR_DATA_TYPE myDataType = X_FLOAT, int myDevID = -1,
                     XMem* myMem = NULL);
XTensor* NewTensor3D(int d0, int d1, int d2, TENSOR_DATA_TYPE myDataType = X_FLOAT, int myDevID = -1,
                     XMem* myMem = NULL);
XTensor* NewTensor4D(int d0, int d1, int d2, int d3, TENSOR_DATA_TYPE myDataType = X_FLOAT, int myDevID = -1,
                     XMem* myMem = NULL);
XTensor* NewTensor5D(int d0, int d1, int d2, int d3, int d4, TENSOR_DATA_TYPE myDataType = X_FLOAT,
                     int myDevID = -1, XMem* myMem = NULL);
/* a's shape, type, dense ratio, device and pool; with storage (pool, or zeroed heap)
 * when isFilled, else a header without data */
XTensor* NewTensor(const XTensor* a, bool isFilled = true);
void DelTensor(XTensor* tensor);

/* Scratch tensors: storage from the top of the pool's scratch buffer (pitch 256),
 * or from the heap without a pool; not zeroed. Release them with DelTensorBuf in
 * the reverse order of their making. */
XTensor* NewTensorBuf(int myOrder, const int* myDimSize, TENSOR_DATA_TYPE myDataType = X_FLOAT,
                      float myDenseRatio = 1.0F, int myDevID = -1, XMem* myMem = NULL);
XTensor* NewTensorBuf(const XTensor* reference, int myDevID, XMem* myMem);
void DelTensorBuf(XTensor* tensor);

} // namespace vek

#endif
