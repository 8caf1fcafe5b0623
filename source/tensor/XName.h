/* Operation ids of the computation graph, their names and their graph contract.
 *
 * VEK_OPERATIONS is the one list of the operations: the enumerators, the names of
 * GetOPName and the contracts all come from it, so an id cannot exist without its
 * name and its contract.
 *
 * An id carries its family in one bit: MATH_BASE for math and reduction
 * operations, DATA_BASE for selection, data movement, shape and sort operations,
 * FUNCTION_BASE for activation functions. The backward pass dispatches on it.
 *
 * The contract of an id says what its graph-recording form writes on the result's
 * incoming edge, and so what its gradient rule may read back by position: one or
 * more forms separated by '|', each the number of tails ('n' for one or more), a
 * colon, then one letter per parameter slot in order: F float, I int,
 * T MATRIX_TRANS_TYPE, B bool, P pointer. "2:F" is two tails and one float; an
 * empty contract means that nothing records the id.
 *
 * The rule column says whether the backward pass has a gradient rule for the id;
 * this column is the one place that says so. A node whose id has none stops the
 * pass when it is reached: "TODO!" in the math and shape families, "Wrong
 * activation function type!" in the function family.
 */
#ifndef PLOVIK_XNAME_H
#define PLOVIK_XNAME_H

namespace vek {

constexpr int MATH_BASE = 0x1000;
constexpr int DATA_BASE = 0x2000;
constexpr int FUNCTION_BASE = 0x4000;

// clang-format off
/*  X(name,               id,     rule,  contract) */
#define VEK_OPERATIONS(X)                                                             \
    X(M_ABSOLUTE,          0x1001, true,  "1:")                                       \
    X(M_CEIL,              0x1002, false, "1:")                                       \
    X(M_EXP,               0x1003, true,  "1:")                                       \
    X(M_FLOOR,             0x1004, false, "1:")                                       \
    X(M_ISNONZERO,         0x1005, false, "1:")                                       \
    X(M_ISZERO,            0x1006, false, "1:")                                       \
    X(M_LOG,               0x1007, true,  "1:")                                       \
    X(M_SQRT,              0x1008, false, "1:")                                       \
    X(M_SQUARE,            0x1009, false, "1:")                                       \
    X(M_SIN,               0x100A, true,  "1:")                                       \
    X(M_COS,               0x100B, true,  "1:")                                       \
    X(M_TAN,               0x100C, true,  "1:")                                       \
    X(M_ROUND,             0x100D, true,  "1:")                                       \
    X(M_CLIP,              0x100E, true,  "1:FF")      /* lower, upper */             \
    X(M_DIV,               0x100F, true,  "2:FI")      /* alpha, leadingDim */        \
    X(M_DIVDIM,            0x1010, true,  "2:IF")      /* n, alpha */                 \
    X(M_MATRIXMUL,         0x1011, true,  "2:TTF")     /* transA, transB, alpha */    \
    X(M_MATRIXMULBATCHED,  0x1012, true,  "2:TTF")     /* transA, transB, alpha */    \
    X(M_MULTIPLY,          0x1013, true,  "2:FI")      /* alpha, leadingDim */        \
    X(M_MULTIPLYDIM,       0x1014, true,  "2:IF")      /* n, alpha */                 \
    X(M_MULTIPLYBROADCAST, 0x1015, true,  "2:F")       /* 0 */                        \
    X(M_NEGATE,            0x1016, true,  "1:")                                       \
    X(M_NORMALIZE,         0x1017, true,  "5:IF")      /* dim, epsilon */             \
    X(M_POWER,             0x1018, true,  "1:F")       /* p */                        \
    X(M_SCALEANDSHIFT,     0x1019, true,  "1:FF")      /* scale, shift */             \
    X(M_OPERATION,         0x101A, true,  "3:ITTF")    /* n, w's, x's flag, alpha */  \
    X(M_SIGN,              0x101B, true,  "1:")                                       \
    X(M_SUB,               0x101C, true,  "2:F")       /* beta */                     \
    X(M_SUBDIM,            0x101D, true,  "2:IF")      /* n, beta */                  \
    X(M_SUM,               0x101E, true,  "2:F")       /* beta */                     \
    X(M_SUMDIM,            0x101F, true,  "2:IF")      /* n, beta */                  \
    X(M_SUMBROADCAST,      0x1020, true,  "2:F")       /* beta */                     \
    X(R_REDUCEMAX,         0x1022, false, "1:I")       /* dim */                      \
    X(R_REDUCEMEAN,        0x1023, true,  "1:I")       /* dim */                      \
    X(R_REDUCESUM,         0x1024, true,  "1:IFB|2:IFB") /* dim, power, isExp */      \
    X(R_REDUCESUMSQUARED,  0x1025, true,  "2:I")       /* dim */                      \
    X(R_REDUCEVARIANCE,    0x1026, true,  "2:I")       /* dim */                      \
    X(G_SELECT,            0x2002, false, "1:III")     /* dim, low, high */           \
    X(M_COPYINDEXED,       0x2004, true,  "3:II|1:IPIPI") /* dim, copyNum | dim, src, n, tgt, copyNum */ \
    X(M_COPYVALUES,        0x2005, false, "1:")                                       \
    X(M_GATHER,            0x2006, true,  "2:")                                       \
    X(S_CONCATENATE,       0x2008, false, "n:I")       /* dim */                      \
    X(S_MERGE,             0x2009, true,  "1:II")      /* whereToMerge, leadingDim */ \
    X(S_MERGE_LIST,        0x200A, true,  "n:I")       /* whereToMerge */             \
    X(S_PERMUTE,           0x200B, false, "")                                         \
    X(S_RESHAPE,           0x200C, true,  "1:")                                       \
    X(S_SPLIT,             0x200D, true,  "1:II")      /* whereToSplit, splitNum */   \
    X(S_SPLIT_LIST,        0x200E, true,  "1:II")      /* whereToSplit, piece index */ \
    X(S_SQUEEZE,           0x200F, false, "1:")                                       \
    X(S_TRANSPOSE,         0x2010, true,  "1:II")      /* i, j */                     \
    X(S_UNSQUEEZE,         0x2011, true,  "1:II")      /* dim, dSize */               \
    X(S_SORT,              0x2013, false, "1:I")       /* dim */                      \
    X(S_TOPK,              0x2014, false, "1:II")      /* values: dim, dim; indices: k, k */ \
    X(F_DROPOUT,           0x4001, false, "")                                         \
    X(F_HARDTANH,          0x4002, true,  "1:")                                       \
    X(F_IDENTITY,          0x4003, true,  "1:")                                       \
    X(F_LOGSOFTMAX,        0x4004, true,  "1:I")       /* leadDim */                  \
    X(F_RECTIFY,           0x4005, true,  "1:")                                       \
    X(F_SIGMOID,           0x4006, true,  "1:")                                       \
    X(F_SOFTMAX,           0x4007, true,  "1:I")       /* leadDim */
// clang-format on

enum OPERATION_ID : int {
#define VEK_OPERATION_ENUMERATOR(name, id, rule, contract) name = id,
    VEK_OPERATIONS(VEK_OPERATION_ENUMERATOR)
#undef VEK_OPERATION_ENUMERATOR
};

/* the number of operation ids */
constexpr int OPERATION_NUM = 0
#define VEK_OPERATION_COUNT(name, id, rule, contract) +1
    VEK_OPERATIONS(VEK_OPERATION_COUNT)
#undef VEK_OPERATION_COUNT
    ;

/* whether the backward pass has a gradient rule for an operation id (false for any
 * id that is not an operation) */
constexpr bool HasGradRule(int type)
{
    switch (type) {
#define VEK_OPERATION_RULE(name, id, rule, contract)                                                         \
    case id:                                                                                                 \
        return rule;
        VEK_OPERATIONS(VEK_OPERATION_RULE)
#undef VEK_OPERATION_RULE
    default:
        return false;
    }
}

/* GetOPName, GetOPContract and FitsOPContract look an id up in this table (XName.cpp);
 * they are declared in XLink.h, so that a file that only looks an id up does not
 * include the table and is not rebuilt when a row is added. */

} // namespace vek

#endif
