/*
 * Checks the bookkeeping of graph edges: a tensor's income edge lists the inputs it was computed
 * from and its outgo edge lists its consumers, and the two sides must agree. The tests of names
 * and contracts walk the operation table generated from VEK_OPERATIONS, so new rows are covered
 * too. The later tests link tensors with MakeLink or Record, then clear, replace or copy edges and
 * read tails, heads and parameters back, often with CheckNetwork as the closing check. Failing
 * calls run inside EXPECT_EXIT, in a child process, so whatever was damaged by hand for them is
 * still damaged in the test itself and is put back there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GraphTestOps.h"
#include "PlovikTensor.h"
#include "support/Files.h"

using namespace vek;
namespace g = graphops;

namespace {

/* the line ShowNode writes for a node */
std::string ShowNodeLine(XTensor* node)
{
    // ShowNode writes to a FILE, so the lambda passes it the one supplied by WrittenBy and the
    // text comes back as a string to compare.
    return support::WrittenBy([&](FILE* file) { XLink::ShowNode(file, node); });
}

// A tensor of n floats counting up from first: Vector(3, 10) holds 10, 11, 12. The caller owns it
// and must hand it to DelTensor.
XTensor* Vector(int n, float first)
{
    XTensor* t = NewTensor1D(n);
    for (int i = 0; i < n; i++)
        static_cast<float*>(t->data)[i] = first + i;
    return t;
}

} // namespace

/* the rows of the operation table as the table lists them: what a new row must satisfy is
 * checked on every row, so a new operation needs no edit here */
struct TableRow {
    int id;
    // The operation's identifier as text, made with # from the first argument of the row.
    const char* name;
};

// VEK_OPERATIONS applies the macro to every row, so this array has the table's rows in the table's
// order. The rule and contract arguments are dropped here; contracts are read through
// GetOPContract.
const TableRow kTableRows[] = {
#define VEK_TEST_TABLE_ROW(name, id, rule, contract) {id, #name},
    VEK_OPERATIONS(VEK_TEST_TABLE_ROW)
#undef VEK_TEST_TABLE_ROW
};

// Asks the generated rows and not GetOPName, so that the tests of unknown ids have a second source
// to hold the lookup against.
bool InTable(int id)
{
    return std::any_of(std::begin(kTableRows), std::end(kTableRows),
                       [id](const TableRow& row) { return row.id == id; });
}

/* ids that no row can take: no family bit, several family bits, no number inside the family,
 * or bits above the families (the table refuses such rows when it is compiled) */
const int kMalformedIDs[] = {0, -1, 0x1000, 0x2000, 0x4000, 0x3001, 0x5001, 0x6002, 0x7003, 0x8001, 0x101E0};

/* the operation ids that the system names, each with its name */
struct NamedID {
    // Written as a plain number and not as the constant, so that renumbering an operation fails
    // the test even though table and constants would still agree.
    int id;
    const char* name;
};

// clang-format off
const NamedID kOperationNames[] = {
    {0x1001, "M_ABSOLUTE"},        {0x1002, "M_CEIL"},          {0x1003, "M_EXP"},
    {0x1004, "M_FLOOR"},           {0x1005, "M_ISNONZERO"},     {0x1006, "M_ISZERO"},
    {0x1007, "M_LOG"},             {0x1008, "M_SQRT"},          {0x1009, "M_SQUARE"},
    {0x100A, "M_SIN"},             {0x100B, "M_COS"},           {0x100C, "M_TAN"},
    {0x100D, "M_ROUND"},           {0x100E, "M_CLIP"},          {0x100F, "M_DIV"},
    {0x1010, "M_DIVDIM"},          {0x1011, "M_MATRIXMUL"},     {0x1012, "M_MATRIXMULBATCHED"},
    {0x1013, "M_MULTIPLY"},        {0x1014, "M_MULTIPLYDIM"},   {0x1015, "M_MULTIPLYBROADCAST"},
    {0x1016, "M_NEGATE"},          {0x1017, "M_NORMALIZE"},     {0x1018, "M_POWER"},
    {0x1019, "M_SCALEANDSHIFT"},   {0x101A, "M_OPERATION"},     {0x101B, "M_SIGN"},
    {0x101C, "M_SUB"},             {0x101D, "M_SUBDIM"},        {0x101E, "M_SUM"},
    {0x101F, "M_SUMDIM"},          {0x1020, "M_SUMBROADCAST"},  {0x1022, "R_REDUCEMAX"},
    {0x1023, "R_REDUCEMEAN"},      {0x1024, "R_REDUCESUM"},     {0x1025, "R_REDUCESUMSQUARED"},
    {0x1026, "R_REDUCEVARIANCE"},  {0x2002, "G_SELECT"},        {0x2004, "M_COPYINDEXED"},
    {0x2005, "M_COPYVALUES"},      {0x2006, "M_GATHER"},        {0x2008, "S_CONCATENATE"},
    {0x2009, "S_MERGE"},           {0x200A, "S_MERGE_LIST"},    {0x200B, "S_PERMUTE"},
    {0x200C, "S_RESHAPE"},         {0x200D, "S_SPLIT"},         {0x200E, "S_SPLIT_LIST"},
    {0x200F, "S_SQUEEZE"},         {0x2010, "S_TRANSPOSE"},     {0x2011, "S_UNSQUEEZE"},
    {0x2013, "S_SORT"},            {0x2014, "S_TOPK"},          {0x4001, "F_DROPOUT"},
    {0x4002, "F_HARDTANH"},        {0x4003, "F_IDENTITY"},      {0x4004, "F_LOGSOFTMAX"},
    {0x4005, "F_RECTIFY"},         {0x4006, "F_SIGMOID"},       {0x4007, "F_SOFTMAX"},
};
// clang-format on

TEST(OperationNames, EveryIdHasItsNameAndShowNodePrintsIt)
{
    // The row count has to match OPERATION_NUM before anything else is compared; the count of free
    // ids in the next test also relies on that constant.
    ASSERT_EQ(OPERATION_NUM, (int)(sizeof(kTableRows) / sizeof(kTableRows[0])));
    for (const NamedID& op : kOperationNames) {
        SCOPED_TRACE(op.name);
        EXPECT_TRUE(InTable(op.id));
        EXPECT_STREQ(op.name, GetOPName(op.id));
    }
    // Walks the table itself and so reaches rows that kOperationNames does not list. Each is
    // linked with a single input whatever its contract says, M_SUM with its two tails included:
    // MakeLink sets the type without matching the contract, which Record does.
    for (const TableRow& row : kTableRows) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(row.name, GetOPName(row.id));
        EXPECT_NE(nullptr, GetOPContract(row.id));

        XTensor input;
        XTensor node;
        input.id = 1;
        node.id = 2;
        XLink::MakeLink(&input, NULL, &node, row.id);
        EXPECT_STREQ(row.name, node.income.type);
        // The brackets hold the number of tails and the type name, and the ids follow the colon.
        // The space before the line break belongs to the format.
        EXPECT_EQ("node 2 - income[1, " + std::string(row.name) + "]: 1 , outgo[0]: null \n",
                  ShowNodeLine(&node));
        EXPECT_EQ("node 1 - income[0]: null , outgo[1]: 2 \n", ShowNodeLine(&input));
    }
    EXPECT_STREQ("M_COPYINDEXED", GetOPName(0x2004));
    EXPECT_STREQ("S_PERMUTE", GetOPName(0x200B));
    EXPECT_STREQ("M_SUM", GetOPName(M_SUM));
}

// An unknown id gives the text "NULL" as its name, not a null pointer, while its contract is a
// real null pointer. Callers have to test the two differently.
TEST(OperationNames, UnknownIdsAreNull)
{
    for (int id : kMalformedIDs) {
        SCOPED_TRACE(id);
        EXPECT_STREQ("NULL", GetOPName(id));
        EXPECT_EQ(nullptr, GetOPContract(id));
    }
    /* every id of a family that no row holds (0x1021, the unlisted ids of the 0x2000 family) */
    int freeIDs = 0;
    for (int family : {MATH_BASE, DATA_BASE, FUNCTION_BASE}) {
        // Covers the 0xFFF ids above the family's base; the base itself has no number inside the
        // family and is among the malformed ids.
        for (int id = family + 1; id < family + 0x1000; id++) {
            if (InTable(id))
                continue;
            freeIDs++;
            // Compared with a plain if, so a message is built only for an id that fails and not
            // for the thousands that pass.
            if (std::strcmp("NULL", GetOPName(id)) != 0 || GetOPContract(id) != nullptr)
                ADD_FAILURE() << "id " << id << " is named " << GetOPName(id);
        }
    }
    // Three families of 4095 ids make 12285, less one for each operation. The sum works out only
    // if the rows have distinct ids inside these families: two rows sharing an id would leave one
    // free id too many.
    EXPECT_EQ(3 * 0xFFF - OPERATION_NUM, freeIDs);
}

TEST(OperationNames, EdgeTypeMustBeAnOperation)
{
    XLink edge;
    // Type 0 stands for an edge without an operation. SetType accepts it although GetOPName calls
    // it "NULL", the name that stops the other ids below.
    edge.SetType(0);
    EXPECT_EQ(0, edge.typeID);
    /* an id no row can take, and the first id of the math family that no row holds yet */
    int freeID = MATH_BASE + 1;
    // Searched for and not fixed, so that a new row cannot turn the chosen id into a valid one.
    // With 0x1001 to 0x1020 taken, the search stops at 0x1021 as long as that id is free.
    while (InTable(freeID))
        freeID++;
    for (int id : {0x3001, freeID}) {
        SCOPED_TRACE(id);
        EXPECT_EXIT(edge.SetType(id), ::testing::ExitedWithCode(1),
                    "^\\[ERROR\\] calling 'strcmp\\(type, \"NULL\"\\)' \\(XLink\\.cpp line [0-9]+\\): "
                    "illegal edge type name!\n$");
    }
}

struct ContractCase {
    int id;
    int tailNum;
    // One letter for each parameter in the order recorded, so "TTF" is two transposition flags
    // followed by a float.
    const char* kinds;
    bool fits;
};

// Tails and kinds must match within one form. M_COPYINDEXED takes 3 tails with "II" or 1 tail with
// "IPIPI", and both crossed pairs are refused. A list form takes 1 or 7 tails but not 0, and an
// empty contract such as that of S_PERMUTE fits nothing, not even an edge without parameters.
TEST(GraphContract, FormsAreMatchedByTailsAndParameterKinds)
{
    // clang-format off
    const ContractCase cases[] = {
        {M_SUM, 2, "F", true},           {M_SUM, 1, "F", false},          {M_SUM, 2, "", false},
        {M_SUM, 2, "FF", false},         {M_SUM, 2, "I", false},          {M_ABSOLUTE, 1, "", true},
        {M_MATRIXMUL, 2, "TTF", true},   {M_OPERATION, 3, "ITTF", true},   {M_NORMALIZE, 5, "IF", true},
        {R_REDUCESUM, 1, "IFB", true},   {R_REDUCESUM, 2, "IFB", true},   {R_REDUCESUM, 3, "IFB", false},
        {M_COPYINDEXED, 3, "II", true},  {M_COPYINDEXED, 1, "IPIPI", true}, {M_COPYINDEXED, 1, "II", false},
        {M_COPYINDEXED, 3, "IPIPI", false}, {S_MERGE_LIST, 1, "I", true}, {S_MERGE_LIST, 7, "I", true},
        {S_MERGE_LIST, 0, "I", false},   {S_PERMUTE, 1, "", false},       {F_DROPOUT, 2, "FI", false},
        {F_SOFTMAX, 1, "I", true},       {0x3001, 1, "", false},          {0, 0, "", false},
    };
    // clang-format on
    for (const ContractCase& c : cases) {
        // The ids 0x3001 and 0 get the text "NULL" from GetOPName, so a string can be built from
        // it for them as well.
        SCOPED_TRACE(std::string(GetOPName(c.id)) + " " + std::to_string(c.tailNum) + " " + c.kinds);
        EXPECT_EQ(c.fits, FitsOPContract(c.id, c.tailNum, c.kinds));
    }
}

/* what each graph form records, written out from its inputs and parameters in order:
 * tails (n for a list), then F float, I int, T transposition, B bool, P pointer; forms
 * of one id joined by |; empty for the ids nothing records */
TEST(GraphContract, EveryContractIsWhatItsGraphFormRecords)
{
    // Spelled out by hand as the expected side. A changed contract in the table therefore needs
    // the same change here, made together with the graph form that records it.
    const struct {
        int id;
        const char* contract;
    } rows[] = {
        {M_ABSOLUTE, "1:"},
        {M_CEIL, "1:"},
        {M_EXP, "1:"},
        {M_FLOOR, "1:"},
        {M_ISNONZERO, "1:"},
        {M_ISZERO, "1:"},
        {M_LOG, "1:"},
        {M_SQRT, "1:"},
        {M_SQUARE, "1:"},
        {M_SIN, "1:"},
        {M_COS, "1:"},
        {M_TAN, "1:"},
        {M_ROUND, "1:"},
        {M_CLIP, "1:FF"},       /* a; lower, upper */
        {M_DIV, "2:FI"},        /* a, b; alpha, leadingDim */
        {M_DIVDIM, "2:IF"},     /* a, b; n, alpha */
        {M_MATRIXMUL, "2:TTF"}, /* a, b; transA, transB, alpha */
        {M_MATRIXMULBATCHED, "2:TTF"},
        {M_MULTIPLY, "2:FI"},
        {M_MULTIPLYDIM, "2:IF"},
        {M_MULTIPLYBROADCAST, "2:F"}, /* a, b; 0 */
        {M_NEGATE, "1:"},
        {M_NORMALIZE, "5:IF"}, /* input, mean, var, a, b; dim, epsilon */
        {M_POWER, "1:F"},
        {M_SCALEANDSHIFT, "1:FF"},
        {M_OPERATION, "3:ITTF"}, /* x, w, b; n, w's flag, x's flag, alpha */
        {M_SIGN, "1:"},
        {M_SUB, "2:F"},
        {M_SUBDIM, "2:IF"},
        {M_SUM, "2:F"},
        {M_SUMDIM, "2:IF"},
        {M_SUMBROADCAST, "2:F"},
        {R_REDUCEMAX, "1:I"},
        {R_REDUCEMEAN, "1:I"},
        {R_REDUCESUM, "1:IFB|2:IFB"}, /* input (and shift); dim, power, isExp */
        {R_REDUCESUMSQUARED, "2:I"},
        {R_REDUCEVARIANCE, "2:I"},
        {G_SELECT, "1:III"},             /* a; dim, low, high */
        {M_COPYINDEXED, "3:II|1:IPIPI"}, /* with index tensors | with int arrays */
        {M_COPYVALUES, "1:"},
        {M_GATHER, "2:"},
        {S_CONCATENATE, "n:I"},
        {S_MERGE, "1:II"},
        {S_MERGE_LIST, "n:I"},
        {S_PERMUTE, ""},
        {S_RESHAPE, "1:"},
        {S_SPLIT, "1:II"},
        {S_SPLIT_LIST, "1:II"},
        {S_SQUEEZE, "1:"},
        {S_TRANSPOSE, "1:II"},
        {S_UNSQUEEZE, "1:II"},
        {S_SORT, "1:I"},  /* on both outputs: dim */
        {S_TOPK, "1:II"}, /* on the values dim, dim; on the indices k, k */
        {F_DROPOUT, ""},
        {F_HARDTANH, "1:"},
        {F_IDENTITY, "1:"},
        {F_LOGSOFTMAX, "1:I"},
        {F_RECTIFY, "1:"},
        {F_SIGMOID, "1:"},
        {F_SOFTMAX, "1:I"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(GetOPName(row.id));
        ASSERT_NE(nullptr, GetOPContract(row.id));
        EXPECT_STREQ(row.contract, GetOPContract(row.id));
    }
    /* each form of every row's contract is matched by its own tails and kinds */
    for (const TableRow& row : kTableRows) {
        SCOPED_TRACE(row.name);
        // Has to stop the test on null, because the next line builds a std::string from the
        // pointer.
        ASSERT_NE(nullptr, GetOPContract(row.id));
        const std::string contract = GetOPContract(row.id);
        // Cuts the contract at each bar. For "3:II|1:IPIPI" the first form ends at 4 and the next
        // begins at 5; that one ends at 12, the size, so begin becomes 13 and the loop stops. An
        // empty contract is skipped because it has no form, and std::stoi would throw on its
        // missing tail count.
        for (size_t begin = 0; !contract.empty() && begin <= contract.size();) {
            size_t end = contract.find('|', begin);
            if (end == std::string::npos)
                end = contract.size();
            const std::string form = contract.substr(begin, end - begin);
            const size_t colon = form.find(':');
            const std::string tails = form.substr(0, colon);
            // A list form is tried with 2 tails in place of n. For a form such as "1:" the pointer
            // past the colon is at the end of the string, which means no parameters.
            EXPECT_TRUE(FitsOPContract(row.id, tails == "n" ? 2 : std::stoi(tails), form.c_str() + colon + 1))
                << form;
            begin = end + 1;
        }
    }
}

TEST(GraphContract, RecordStoresEveryKindAndRefusesAMismatch)
{
    XTensor* a = Vector(2, 1);
    XTensor* b = Vector(2, 3);
    int index[2] = {4, 5};
    {
        XTensor c;
        // The types of the arguments decide the kinds recorded: two transposition flags and a
        // float give "TTF", the contract of M_MATRIXMUL.
        XLink::Record(&c, M_MATRIXMUL, {a, b}, X_TRANSPOSED, X_NOT_TRANSPOSED, 0.5F);
        EXPECT_EQ(M_MATRIXMUL, c.income.typeID);
        EXPECT_STREQ("M_MATRIXMUL", c.income.type);
        ASSERT_EQ(2, c.income.tailNum);
        EXPECT_EQ(a, c.income.tails[0]);
        EXPECT_EQ(b, c.income.tails[1]);
        ASSERT_EQ(3, c.income.paramNum);
        EXPECT_EQ(X_TRANSPOSED, c.income.GetParamTrans(0));
        EXPECT_EQ(X_NOT_TRANSPOSED, c.income.GetParamTrans(1));
        EXPECT_EQ(0.5F, c.income.GetParam(2));

        XTensor r;
        // A null input is left out and not stored as a tail, so the edge has one tail and matches
        // the form "1:IFB" and not "2:IFB".
        XLink::Record(&r, R_REDUCESUM, {a, nullptr}, 1, 2.0F, true);
        EXPECT_EQ(1, r.income.tailNum);
        EXPECT_EQ(1, r.income.GetParamInt(0));
        EXPECT_EQ(2.0F, r.income.GetParam(1));
        // The bool is read from the start of its slot: slot i begins at i * paramSize, whatever
        // the size of the value in it.
        EXPECT_EQ(1, r.income.params[2 * XLink::paramSize]);

        XTensor s;
        XLink::Record(&s, M_COPYINDEXED, {a}, 0, &index[0], 1, &index[1], 1);
        // The edge keeps the address and not the number behind it, so an array passed this way
        // must live for as long as the edge is read.
        EXPECT_EQ(&index[0], s.income.GetParamPointer(1));
        EXPECT_EQ(&index[1], s.income.GetParamPointer(3));
        EXPECT_EQ(1, s.income.GetParamInt(4));
    }
    // The results went out of scope at the brace above, and their end must have taken them off the
    // consumer list of a.
    EXPECT_EQ(0, a->outgo.tailNum);
    // The literal 1 is an int and is recorded as kind I. It is not converted to the float that
    // M_SUM asks for, so callers must write 1.0F.
    EXPECT_EXIT(
        {
            XTensor c;
            XLink::Record(&c, M_SUM, {a, b}, 1);
        },
        ::testing::ExitedWithCode(1),
        "^\\[ERROR\\] \\(XLink\\.cpp line [0-9]+\\): The edge does not fit the graph contract of M_SUM "
        "\\(2 tails, parameters \"I\"\\)!\n$");
    EXPECT_EXIT(
        {
            XTensor c;
            XLink::Record(&c, S_PERMUTE, {a});
        },
        ::testing::ExitedWithCode(1), "graph contract of S_PERMUTE \\(1 tails");
    // Record stops on a null head, unlike MakeLink, which does nothing for one.
    EXPECT_EXIT(XLink::Record(nullptr, M_SUM, {a, b}, 1.0F), ::testing::ExitedWithCode(1),
                "calling 'h != NULL'.*head tensor cannot be empty!");
    DelTensor(a);
    DelTensor(b);
}

TEST(EdgeParameters, SlotsAreCheckedAgainstTheCount)
{
    XTensor h;
    EXPECT_EXIT(XLink::AddParamToHeadInt(NULL, 1), ::testing::ExitedWithCode(1),
                "^\\[ERROR\\] calling 'h != NULL' \\(XLink\\.cpp line [0-9]+\\): "
                "head tensor cannot be empty!\n$");
    // Nothing has been added yet, so the missing array is reported before the index is compared
    // with the count.
    EXPECT_EXIT(h.income.GetParam(0), ::testing::ExitedWithCode(1),
                "^\\[ERROR\\] calling 'params != NULL' \\(XLink\\.cpp line [0-9]+\\): "
                "parameter array cannot be empty!\n$");
    // Parameters may be added without an operation type, and no contract is checked. Five kinds go
    // into slots 0 to 4.
    XLink::AddParamToHead(&h, 2.5F);
    XLink::AddParamToHeadInt(&h, -7);
    XLink::AddParamToHeadBool(&h, true);
    XLink::AddParamToHeadPointer(&h, &h);
    XLink::AddParamToHeadTrans(&h, X_NOT_TRANSPOSED);
    ASSERT_EQ(5, h.income.paramNum);
    EXPECT_EQ(2.5F, h.income.GetParam(0));
    EXPECT_EQ(-7, h.income.GetParamInt(1));
    EXPECT_EQ(1, h.income.params[2 * XLink::paramSize]);
    EXPECT_EQ(&h, h.income.GetParamPointer(3));
    EXPECT_EQ(X_NOT_TRANSPOSED, h.income.GetParamTrans(4));
    // With five slots, 5 is the first index past the end and -1 the first below the start.
    for (int bad : {5, 6, -1}) {
        EXPECT_EXIT(h.income.GetParamInt(bad), ::testing::ExitedWithCode(1),
                    "calling '\\(i >= 0 && i < edge.paramNum\\)'.*parameter index is out of range!\n$");
    }
    EXPECT_EXIT(h.income.AddParam(&h, XLink::paramSize + 1), ::testing::ExitedWithCode(1),
                "A parameter must fit in its slot!");

    /* many slots: the array grows and keeps the earlier ones */
    for (int i = 0; i < 100; i++)
        XLink::AddParamToHeadInt(&h, i);
    // The 5 earlier slots and 100 new ones make 105, so the last value, 99, is in slot 104. Slot 0
    // must still hold 2.5 after the array has grown.
    EXPECT_EQ(105, h.income.paramNum);
    EXPECT_EQ(2.5F, h.income.GetParam(0));
    EXPECT_EQ(99, h.income.GetParamInt(104));
}

TEST(MakeLink, RecordsBothSidesOfTheEdge)
{
    XTensor* a = Vector(3, 0);
    XTensor* b = Vector(3, 10);
    XTensor* c = Vector(3, 20);

    XTensor unary;
    XLink::MakeLink(a, NULL, &unary, M_NEGATE);
    ASSERT_EQ(1, unary.income.tailNum);
    EXPECT_EQ(a, unary.income.tails[0]);
    EXPECT_EQ(&unary, unary.income.head);

    XTensor three;
    XLink::MakeLink(a, b, c, &three, M_OPERATION);
    ASSERT_EQ(3, three.income.tailNum);
    EXPECT_EQ(c, three.income.tails[2]);

    XList list;
    // The NULL entry is skipped and the repeated b is kept, so four entries become the three tails
    // b, c, b.
    list.Add(b);
    list.Add(NULL);
    list.Add(c);
    list.Add(b);
    XTensor merged;
    XLink::MakeLink(&list, &merged, S_MERGE_LIST);
    ASSERT_EQ(3, merged.income.tailNum);
    EXPECT_EQ(b, merged.income.tails[0]);
    EXPECT_EQ(c, merged.income.tails[1]);
    EXPECT_EQ(b, merged.income.tails[2]);

    /* a consumes: unary, three; b: three, merged twice; c: three, merged */
    ASSERT_EQ(2, a->outgo.tailNum);
    EXPECT_EQ(a, a->outgo.head);
    EXPECT_EQ(&unary, a->outgo.tails[0]);
    EXPECT_EQ(&three, a->outgo.tails[1]);
    // An input is listed once for each time it is read: once by three and twice by merged.
    EXPECT_EQ(3, b->outgo.tailNum);
    EXPECT_EQ(2, c->outgo.tailNum);
    // CheckNetwork ends the process on a broken edge, so returning from it is the check passed.
    XLink::CheckNetwork(&merged);
    XLink::CheckNetwork(&three);

    XLink::MakeLink(a, b, NULL, M_SUM); /* nothing for a NULL head */
    EXPECT_EQ(2, a->outgo.tailNum);

    // Both entries of merged leave the consumers of b, taking it from 3 to 1. The edge itself goes
    // back to its empty state, with type, name and head cleared too.
    XLink::ClearIncoming(&merged);
    EXPECT_EQ(1, b->outgo.tailNum);
    EXPECT_EQ(1, c->outgo.tailNum);
    EXPECT_EQ(0, merged.income.tailNum);
    EXPECT_EQ(0, merged.income.typeID);
    EXPECT_STREQ("", merged.income.type);
    EXPECT_EQ(nullptr, merged.income.head);

    DelTensor(a);
    DelTensor(b);
    DelTensor(c);
}

TEST(MakeLink, OneInputSeveralResults)
{
    XTensor* a = Vector(4, 0);
    XTensor values;
    XTensor index;
    XList results;
    results.Add(&values);
    results.Add(&index);
    // Every result in the list gets its own income edge with a as its tail. Parameters are not
    // shared between them, so they are added to values and index separately.
    XLink::MakeLink(a, &results, S_TOPK);
    XLink::AddParamToHeadInt(&values, 0);
    XLink::AddParamToHeadInt(&values, 0);
    XLink::AddParamToHeadInt(&index, 2);
    XLink::AddParamToHeadInt(&index, 2);
    for (XTensor* r : {&values, &index}) {
        ASSERT_EQ(1, r->income.tailNum);
        EXPECT_EQ(a, r->income.tails[0]);
        EXPECT_EQ(S_TOPK, r->income.typeID);
        EXPECT_EQ(2, r->income.paramNum);
    }
    EXPECT_EQ(2, index.income.GetParamInt(1));
    ASSERT_EQ(2, a->outgo.tailNum);
    EXPECT_EQ(&values, a->outgo.tails[0]);
    EXPECT_EQ(&index, a->outgo.tails[1]);
    XLink::CheckNetwork(&index);
    DelTensor(a);
}

TEST(MakeLink, RecordingAgainUnlinksTheFormerInputs)
{
    XTensor* a = Vector(2, 1);
    XTensor* b = Vector(2, 2);
    XTensor h;
    XLink::MakeLink(a, b, &h, M_SUM);
    XLink::AddParamToHead(&h, 1.0F);
    // Linking h again first drops its old edge. Without that, a would keep a consumer that no
    // longer reads it, b would count 3 entries and not 2, and the parameter of M_SUM would stay in
    // the new edge.
    XLink::MakeLink(b, b, &h, M_MULTIPLY);
    EXPECT_EQ(0, a->outgo.tailNum);
    EXPECT_EQ(2, b->outgo.tailNum);
    EXPECT_EQ(0, h.income.paramNum);
    XLink::CheckNetwork(&h);

    /* a former input owned by the graph is deleted when nothing reads it any more */
    XTensor y;
    {
        // x ends with this block while y still reads it, so a graph-owned tensor takes its place
        // among the tails of y.
        XTensor x;
        x = g::Sum(*a, *b);
        y = g::Sum(x, *a);
    }
    XTensor* substitute = y.income.tails[0];
    EXPECT_TRUE(substitute->isGraphOwned);
    // y was the one reader of the substitute, so this call deletes it; the pointer above must not
    // be followed from here on.
    XLink::MakeLink(a, a, &y, M_SUM); /* the substitute goes (the sanitizer checks it) */
    EXPECT_EQ(a, y.income.tails[0]);
    XLink::CheckNetwork(&y);

    XTensor other;
    other.outgo.SetHead(&h);
    EXPECT_EXIT(XLink::MakeLink(&other, NULL, &h, M_NEGATE), ::testing::ExitedWithCode(1),
                "calling 'outgo.head == NULL \\|\\| outgo.head == t'.*Wrong head of the hyperedge!");
    // The failing call ran in the child process, so the false head set above is still here and has
    // to be taken off.
    other.outgo.SetHead(NULL);
    DelTensor(a);
    DelTensor(b);
}

TEST(ClearEdges, BrokenEdgesStop)
{
    XTensor a;
    XTensor h;
    // Half an edge made by hand: h lists a as its input, but a has no consumer. Clearing h finds
    // nothing to remove on the other side and must stop.
    h.income.SetHead(&h);
    h.income.AddTail(&a);
    EXPECT_EXIT(XLink::ClearIncoming(&h), ::testing::ExitedWithCode(1),
                "calling 'childOutgo.tailNum > 0'.*The node must have outgoing edges!");
    // Now the other half: a lists h as a consumer while h no longer has any input.
    a.outgo.SetHead(&a);
    a.outgo.AddTail(&h);
    h.income.ClearTail();
    EXPECT_EXIT(XLink::ClearOutgoing(&a), ::testing::ExitedWithCode(1),
                "calling 'parentIncome.tailNum > 0'.*The node must have incoming edges!");
    a.outgo.Reset();
    XLink::ClearIncoming(NULL);
    XLink::ClearOutgoing(NULL);
}

TEST(Replace, MovesThePlaceOfTheOldNode)
{
    XTensor* a = Vector(2, 1);
    XTensor* b = Vector(2, 5);
    XTensor oldNode;
    XLink::Record(&oldNode, M_SUB, {a, b}, 0.25F);
    XTensor consumer1;
    XTensor consumer2;
    // The old node is the second input here and both inputs of consumer2, so the checks show that
    // Replace keeps positions and changes repeated entries too.
    XLink::MakeLink(b, &oldNode, &consumer1, M_SUM);
    XLink::MakeLink(&oldNode, &oldNode, &consumer2, M_MULTIPLY);

    XTensor newNode;
    XLink::Replace(&oldNode, &newNode);
    EXPECT_EQ(M_SUB, newNode.income.typeID);
    EXPECT_STREQ("M_SUB", newNode.income.type);
    EXPECT_EQ(&newNode, newNode.income.head);
    ASSERT_EQ(2, newNode.income.tailNum);
    EXPECT_EQ(a, newNode.income.tails[0]);
    EXPECT_EQ(b, newNode.income.tails[1]);
    EXPECT_EQ(0.25F, newNode.income.GetParam(0));
    EXPECT_EQ(b, consumer1.income.tails[0]);
    EXPECT_EQ(&newNode, consumer1.income.tails[1]);
    EXPECT_EQ(&newNode, consumer2.income.tails[0]);
    EXPECT_EQ(&newNode, consumer2.income.tails[1]);
    // One entry from consumer1 and two from consumer2.
    EXPECT_EQ(3, newNode.outgo.tailNum);
    // The entry is exchanged where it stood, so the order of the consumers of a does not change.
    EXPECT_EQ(&newNode, a->outgo.tails[0]);

    /* the old node is left with no edge at all */
    EXPECT_EQ(0, oldNode.income.tailNum);
    EXPECT_EQ(0, oldNode.income.typeID);
    EXPECT_EQ(0, oldNode.outgo.tailNum);
    XLink::CheckNetwork(&consumer1);
    XLink::CheckNetwork(&consumer2);

    XLink::Replace(NULL, &newNode);
    XLink::Replace(&newNode, NULL);

    /* a consumer that does not list the node any more */
    XTensor lost;
    // lost names consumer1 as its consumer, but the inputs of consumer1 are b and newNode, so
    // Replace finds no entry to exchange.
    lost.outgo.SetHead(&lost);
    lost.outgo.AddTail(&consumer1);
    XTensor taker;
    EXPECT_EXIT(XLink::Replace(&lost, &taker), ::testing::ExitedWithCode(1),
                "calling 'hit'.*No proper node found in parent.income edge!");
    lost.outgo.Reset();
    // The same break on the input side: orphanResult reads a, but a does not list it.
    XTensor orphanResult;
    orphanResult.income.SetHead(&orphanResult);
    orphanResult.income.SetType(M_NEGATE);
    orphanResult.income.AddTail(a);
    EXPECT_EXIT(XLink::Replace(&orphanResult, &taker), ::testing::ExitedWithCode(1),
                "calling 'hit'.*No proper node found in child.outgo edge!");
    orphanResult.income.Reset();

    // newNode is declared after both consumers and so is destroyed before them. They are unlinked
    // here so that nothing reads it by then.
    XLink::ClearIncoming(&consumer1);
    XLink::ClearIncoming(&consumer2);
    DelTensor(a);
    DelTensor(b);
}

TEST(CopyIncoming, TargetBecomesAnotherResult)
{
    XTensor* a = Vector(2, 1);
    XTensor* b = Vector(2, 5);
    XTensor r;
    XLink::Record(&r, M_DIV, {a, b}, 0.5F, 1);
    XTensor t;
    XTensor* c = Vector(2, 0);
    XLink::MakeLink(c, NULL, &t, M_NEGATE); /* dropped by the copy */
    XLink::CopyIncoming(&r, &t);
    EXPECT_EQ(0, c->outgo.tailNum);
    EXPECT_EQ(M_DIV, t.income.typeID);
    ASSERT_EQ(2, t.income.tailNum);
    EXPECT_EQ(a, t.income.tails[0]);
    EXPECT_EQ(b, t.income.tails[1]);
    ASSERT_EQ(2, t.income.paramNum);
    // Compares the raw bytes of both slots, so the float and the int are covered without naming
    // their kinds.
    EXPECT_EQ(0, std::memcmp(r.income.params, t.income.params, 2 * XLink::paramSize));
    // The copy adds t as a further consumer after r; r keeps its own edge.
    EXPECT_EQ(2, a->outgo.tailNum);
    EXPECT_EQ(&t, a->outgo.tails[1]);
    XLink::CheckNetwork(&t);

    /* a leaf has nothing to copy */
    XTensor leafCopy;
    // a has no incoming edge, so the target stays a leaf and does not get a head.
    XLink::CopyIncoming(a, &leafCopy);
    EXPECT_EQ(nullptr, leafCopy.income.head);
    EXPECT_EQ(0, leafCopy.income.tailNum);

    EXPECT_EXIT(XLink::CopyIncoming(NULL, &t), ::testing::ExitedWithCode(1),
                "calling 'reference && target'.*Empty input tensors!");
    XLink::ClearIncoming(&r);
    XLink::ClearIncoming(&t);
    DelTensor(a);
    DelTensor(b);
    DelTensor(c);
}

TEST(CheckNetwork, FindsEveryKindOfBrokenEdge)
{
    XTensor a;
    XTensor b;
    XTensor c;
    XTensor d;
    XLink::MakeLink(&a, &b, &c, M_SUM);
    XLink::MakeLink(&c, NULL, &d, M_NEGATE);
    XLink::CheckNetwork(&d);
    XLink::CheckNetwork(NULL);

    // The walk starts at d, and a is reached through c, so the check has to follow inputs further
    // than one step.
    a.outgo.tails[0] = &b; /* the input does not list its consumer */
    EXPECT_EXIT(XLink::CheckNetwork(&d), ::testing::ExitedWithCode(1), "calling 'hit'.*Wrong outgoing edge!");
    a.outgo.tails[0] = &c;

    d.income.tails[0] = &a; /* the consumer does not list its input */
    // Starts at c, whose consumer d no longer lists it; this is the check in the direction of the
    // consumers.
    EXPECT_EXIT(XLink::CheckNetwork(&c), ::testing::ExitedWithCode(1), "calling 'hit'.*Wrong incoming edge!");
    d.income.tails[0] = &c;

    XTensor e;
    // AddTail does not set a head. An edge whose head is NULL must have no tails, and the
    // condition in the message tells which of the two edges broke this.
    e.income.AddTail(&a); /* tails without a head */
    EXPECT_EXIT(XLink::CheckNetwork(&e), ::testing::ExitedWithCode(1),
                "calling 'income.tailNum == 0'.*Wrong number of the incoming edge tails!");
    e.income.ClearTail();
    e.outgo.AddTail(&a);
    EXPECT_EXIT(XLink::CheckNetwork(&e), ::testing::ExitedWithCode(1),
                "calling 'outgo.tailNum == 0'.*Wrong number of the incoming edge tails!");
    e.outgo.ClearTail();
}

TEST(CheckNetwork, LongChainsAndSharedInputs)
{
    /* each node reads the one before twice: a walk that revisited shared inputs would
     * take 2^n steps, and a recursive one would run as deep as the chain */
    const int n = 100000;
    // Edges hold plain pointers to the nodes, so the vector is made at its full size and must not
    // grow afterwards.
    std::vector<XTensor> nodes(n);
    for (int i = 1; i < n; i++)
        XLink::MakeLink(&nodes[i - 1], &nodes[i - 1], &nodes[i], M_MULTIPLY);
    XLink::CheckNetwork(&nodes[n - 1]);
    // Goes from the last node back, so a node is unlinked when nothing reads it any more. Node 0
    // has no inputs and is left out.
    for (int i = n - 1; i > 0; i--)
        XLink::ClearIncoming(&nodes[i]);
}

TEST(ShowNode, LeafAndResultLines)
{
    XTensor leaf;
    XTensor other;
    XTensor c1;
    XTensor c2;
    leaf.id = 3;
    other.id = 4;
    c1.id = 5;
    c2.id = 7;
    XLink::MakeLink(&leaf, NULL, &c1, M_EXP);
    XLink::MakeLink(&leaf, &other, &c2, M_SUM);
    EXPECT_EQ("node 3 - income[0]: null , outgo[2]: 5 7 \n", ShowNodeLine(&leaf));
    EXPECT_EQ("node 7 - income[2, M_SUM]: 3 4 , outgo[0]: null \n", ShowNodeLine(&c2));
    // A missing tail still counts in the brackets and is printed as na. It is put back below,
    // since the next MakeLink has to unlink the former inputs of c2.
    c2.income.tails[1] = NULL;
    EXPECT_EQ("node 7 - income[2, M_SUM]: 3 na , outgo[0]: null \n", ShowNodeLine(&c2));
    c2.income.tails[1] = &other;
    XLink::MakeLink(&leaf, &leaf, &c2, M_MULTIPLY);
    // Relinking c2 took away its former entry and added two at the end, hence one 5 and two 7s.
    EXPECT_EQ("node 3 - income[0]: null , outgo[3]: 5 7 7 \n", ShowNodeLine(&leaf));
    XLink::ClearIncoming(&c2);
    EXPECT_EQ("node 3 - income[0]: null , outgo[1]: 5 \n", ShowNodeLine(&leaf));
    EXPECT_EQ("node 4 - income[0]: null , outgo[0]: null \n", ShowNodeLine(&other));
}

TEST(ClearEdges, ConsumersLeaveInAnyOrder)
{
    /* 60 consumers of a, every third reading a twice, cleared in a scrambled order;
     * after each, a's consumers are those left, in the order they were linked */
    const int n = 60;
    XTensor a;
    std::vector<XTensor> consumers(n);
    std::vector<XTensor*> expected;
    // 20 consumers read a twice and 40 read it once, which gives 80 entries at the start.
    for (int i = 0; i < n; i++) {
        if (i % 3 == 0) {
            XLink::MakeLink(&a, &a, &consumers[i], M_MULTIPLY);
            expected.push_back(&consumers[i]);
        }
        else {
            XLink::MakeLink(&a, NULL, &consumers[i], M_NEGATE);
        }
        expected.push_back(&consumers[i]);
    }
    for (int k = 0; k < n; k++) {
        // 37 and 60 have no common factor, so k from 0 to 59 reaches every consumer once: first
        // 11, then 48, then 25.
        XTensor* c = &consumers[(k * 37 + 11) % n];
        XLink::ClearIncoming(c);
        // Removes both entries of a consumer that read a twice and keeps the order of the others,
        // as ClearIncoming must.
        expected.erase(std::remove(expected.begin(), expected.end(), c), expected.end());
        ASSERT_EQ(std::vector<XTensor*>(a.outgo.tails, a.outgo.tails + a.outgo.tailNum), expected) << k;
    }
}
