#include "FNNLM.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../network/XNet.h"
#include "../../network/XNoder.h"
#include "../../tensor/XGlobal.h"
#include "../../tensor/XLink.h"
#include "../../tensor/XList.h"
#include "../../tensor/XName.h"
#include "../../tensor/XUtility.h"
#include "../../tensor/core/arithmetic/MatrixMul.h"
#include "../../tensor/core/arithmetic/Multiply.h"
#include "../../tensor/core/arithmetic/Sum.h"
#include "../../tensor/core/arithmetic/SumDim.h"
#include "../../tensor/core/movement/CopyValues.h"
#include "../../tensor/core/movement/Gather.h"
#include "../../tensor/core/reduce/ReduceSum.h"
#include "../../tensor/core/shape/Concatenate.h"
#include "../../tensor/core/shape/Merge.h"
#include "../../tensor/core/shape/Reshape.h"
#include "../../tensor/core/shape/Split.h"
#include "../../tensor/function/HardTanH.h"
#include "../../tensor/function/LogSoftmax.h"

namespace fnnlm {

namespace {

/* the sample's own report of a failed check; ends the process with status 1 */
[[noreturn]] void CheckFailure(const char* condition, int line, const std::string& message)
{
    std::fprintf(stderr, "Error! calling '%s' (%s line %d): %s\n", condition, vek::FileBaseName(__FILE__),
                 line, message.c_str());
    vek::ExitOnFailure();
}

} // namespace

// The message expression is evaluated only when the condition is false, so building a string there
// costs nothing on the normal path. The do-while makes the macro one statement, usable in an
// unbraced if/else.
#define FNNLM_CHECK(cond, msg)                                                                               \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::fnnlm::CheckFailure(#cond, __LINE__, (msg));                                                   \
    } while (0)

/* ---- options ---------------------------------------------------------------- */

float minmax = 0.08F;
// Upper bound on training steps, counted over all epochs together; Train tests it after a step has
// been applied.
int nStep = 10000000;
float learningRate = 0.01F;
// Largest number of n-grams in one training step. Check keeps it in 1..MAX_NGRAM_RECORDS, the size
// of the array that Train hands to LoadNGrams.
int wordBatch = 1;
int nEpoch = 10;
bool autoDiff = false;
bool shuffled = false;
std::string trainFN;
std::string modelFN;
std::string testFN;
std::string outputFN;
// Number of lines after which a training batch is closed even if it is not full; 0 sets no such
// limit, and batches then run across line ends.
int sentBatch = 0;

std::string lineBuf;
std::vector<int> wordBuf;
int wordBufCount = 0;
// Index in wordBuf of the next word to predict when a batch filled up in the middle of a line; 0
// makes LoadNGrams read a new line.
int pin = 0;
std::string readFN;
int readLineNum = 0;
// Vocabulary size that ids are checked against; 0 or less turns the check off.
int readVSize = 0;

namespace {

/* strtol base 10, clamped to the range of int; no number gives 0 */
int ToInt(const char* s)
{
    // strtol itself saturates at the limits of long, so a number too long even for that still ends
    // up clamped to the int limits below.
    long v = std::strtol(s, nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return (int)v;
}

// Text that does not start with a number gives 0, as in ToInt.
float ToFloat(const char* s)
{
    return (float)std::strtod(s, nullptr);
}

/* the parameters in the order of Update */
int ListParameters(FNNModel& model, vek::XTensor** params)
{
    // Update pairs a model with its gradient model by index, so both must be listed in the same
    // order and have the same hDepth. The count is 2 * hDepth + 3: two hidden layers give 7, and
    // MAX_N_GRAM layers exactly fill the arrays of the callers.
    int num = 0;
    params[num++] = &model.outputWeight;
    params[num++] = &model.outputBias;
    for (int i = 0; i < model.hDepth && i < MAX_N_GRAM; i++) {
        params[num++] = &model.hiddenWeights[i];
        params[num++] = &model.hiddenBiases[i];
    }
    params[num++] = &model.embeddingWeight;
    return num;
}

/* every tensor of the model, the unused hidden slots included */
template <typename F>
void ForEachTensor(FNNModel& model, F f)
{
    // The number and order of the visits do not depend on hDepth, which lets Copy pair the tensors
    // of two models by position before the target has its sizes.
    f(model.embeddingWeight);
    for (int i = 0; i < MAX_N_GRAM; i++) {
        f(model.hiddenWeights[i]);
        f(model.hiddenBiases[i]);
    }
    f(model.outputWeight);
    f(model.outputBias);
}

/* the folder part of a file name ("." for a bare name) and the rest */
std::string FolderOf(const std::string& fn)
{
    const size_t slash = fn.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : fn.substr(0, slash);
}

std::string BaseOf(const std::string& fn)
{
    const size_t slash = fn.find_last_of('/');
    return slash == std::string::npos ? fn : fn.substr(slash + 1);
}

/* fn with its folder resolved (links, "." and ".."), the name itself as it is; fn itself
   when the folder cannot be resolved */
std::string ResolvedPath(const std::string& fn)
{
    char* folder = realpath(FolderOf(fn).c_str(), nullptr);
    if (folder == nullptr)
        return fn;
    std::string path = folder;
    std::free(folder);
    return (path == "/" ? path : path + "/") + BaseOf(fn);
}

/* a and b name one file: the same device and inode when both exist, else the same path
   once their folders are resolved (a file about to be written is not there yet) */
bool IsSameFile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return false;
    struct stat sa;
    struct stat sb;
    const bool hasA = stat(a.c_str(), &sa) == 0;
    const bool hasB = stat(b.c_str(), &sb) == 0;
    if (hasA && hasB)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (hasA || hasB)
        return false;
    return ResolvedPath(a) == ResolvedPath(b);
}

/* fn opened "rb"; a failure to open is reported as the failed check `condition` with
   message; what is not a regular file (a folder, a device) is refused, naming option */
FILE* OpenInput(const std::string& fn, const char* condition, const char* message, const char* option)
{
    FILE* file = std::fopen(fn.c_str(), "rb");
    if (file == nullptr)
        CheckFailure(condition, __LINE__, message);
    struct stat st;
    const bool isRegular = fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
    if (!isRegular)
        std::fclose(file);
    FNNLM_CHECK(isRegular, fn + " is not a regular file (use " + option + ")!");
    return file;
}

/* a new file beside fn, for a file to be renamed into fn's place; its name goes to tmpName,
   its mode is that of any new file; -1 when it cannot be made */
int CreateBeside(const std::string& fn, std::string& tmpName)
{
    std::string pattern = fn + ".XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    const int fd = mkstemp(path.data());
    if (fd < 0)
        return -1;
    tmpName = path.data();
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return fd;
}

/* a file to be replaced by a rename: nothing there yet, a regular file or a link (the
   link itself is replaced, never followed); not a folder or a device */
bool IsReplaceable(const std::string& fn)
{
    struct stat st;
    if (lstat(fn.c_str(), &st) != 0)
        return true;
    return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
}

/* Writes fn through write(file) into a new file beside it and renames that into fn's place once
   every write and the close succeeded, so a failure leaves what was at fn as it was. A file
   that cannot be made is the failed check `condition` with openMessage; a failed write, close or
   rename stops with "Cannot write " + what + " " + fn. */
template <typename Write>
void WriteReplacing(const std::string& fn, const char* condition, const char* openMessage,
                    const std::string& what, Write write)
{
    const std::string failure = "Cannot write " + what + " " + fn;
    FNNLM_CHECK(IsReplaceable(fn), failure + ": it is not a regular file");
    std::string tmpName;
    const int fd = CreateBeside(fn, tmpName);
    if (fd < 0)
        CheckFailure(condition, __LINE__, openMessage);
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        unlink(tmpName.c_str());
        CheckFailure(condition, __LINE__, openMessage);
    }
    write(file);
    bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
    written = std::fclose(file) == 0 && written;
    written = written && std::rename(tmpName.c_str(), fn.c_str()) == 0;
    if (!written)
        unlink(tmpName.c_str());
    FNNLM_CHECK(written, failure);
}

} // namespace

// The sizes start at -1 so that Check can tell an option that was not given; hDepth starts at 0
// because a model without hidden layers is valid. A negative devID is the host memory.
FNNModel::FNNModel()
    : n(-1), eSize(-1), hDepth(0), hSize(-1), vSize(-1), devID(-1), useMemPool(false), mem(nullptr)
{
}

namespace {

/* gives back every tensor's memory (and its gradient's), then the pool */
void ReleaseModel(FNNModel& model)
{
    // The tensors go before the pool because their data may lie inside it. The pointers are
    // cleared since Copy runs this on a model that lives on and is released again by its
    // destructor.
    ForEachTensor(model, [](vek::XTensor& t) {
        delete t.grad;
        t.grad = nullptr;
        t.DestroyData();
    });
    delete model.mem;
    model.mem = nullptr;
}

} // namespace

FNNModel::~FNNModel()
{
    // The member tensors are destroyed after this body, when the pool is already gone, so they
    // must have given up their data here.
    ReleaseModel(*this);
}

// Scans the arguments for known keys and stores the value that follows; unknown arguments are
// passed over, and for a repeated key the last value wins. Values are not checked for range here,
// that is left to Check.
void LoadArgs(int argc, const char** argv, FNNModel& model)
{
    std::fprintf(stderr, "args:\n");
    struct StringOption {
        const char* key;
        std::string* value;
    };
    // The tables hold pointers to the globals and to the model's fields, so a new string or
    // integer option needs just one more entry.
    const StringOption strings[] = {
        {"-train", &trainFN}, {"-model", &modelFN}, {"-test", &testFN}, {"-output", &outputFN}};
    struct IntOption {
        const char* key;
        int* value;
    };
    const IntOption ints[] = {{"-n", &model.n},           {"-esize", &model.eSize}, {"-vsize", &model.vSize},
                              {"-hdepth", &model.hDepth}, {"-hsize", &model.hSize}, {"-nstep", &nStep},
                              {"-nepoch", &nEpoch},       {"-batch", &sentBatch},   {"-wbatch", &wordBatch},
                              {"-dev", &model.devID}};

    for (int i = 0; i < argc; i++) {
        const char* arg = argv[i];
        // A key that takes a value is ignored when it is the last argument, which keeps argv[i +
        // 1] inside the array.
        const bool hasValue = i + 1 < argc;
        for (const StringOption& o : strings) {
            if (hasValue && std::strcmp(arg, o.key) == 0) {
                *o.value = argv[i + 1];
                std::fprintf(stderr, " %s=%s\n", o.key, o.value->c_str());
            }
        }
        for (const IntOption& o : ints) {
            if (hasValue && std::strcmp(arg, o.key) == 0) {
                *o.value = ToInt(argv[i + 1]);
                std::fprintf(stderr, " %s=%d\n", o.key, *o.value);
            }
        }
        if (hasValue && std::strcmp(arg, "-lrate") == 0) {
            learningRate = ToFloat(argv[i + 1]);
            std::fprintf(stderr, " -lrate=%f\n", learningRate);
        }
        if (hasValue && std::strcmp(arg, "-minmax") == 0) {
            // The absolute value keeps the range [-minmax, minmax] that Init draws from in
            // ascending order: -0.1 is taken as 0.1.
            minmax = std::fabs(ToFloat(argv[i + 1]));
            std::fprintf(stderr, " -minmax=%f\n", minmax);
        }
        if (std::strcmp(arg, "-shuffle") == 0) {
            shuffled = true;
            std::fprintf(stderr, " -shuffle=true\n");
        }
        if (std::strcmp(arg, "-autodiff") == 0) {
            autoDiff = true;
            std::fprintf(stderr, " -autodiff=true\n");
        }
    }

    // A second pass, because the pool is created on model.devID and -dev may stand after -mempool
    // on the command line. The delete covers a repeated -mempool.
    for (int i = 0; i < argc; i++) {
        if (std::strcmp(argv[i], "-mempool") == 0) {
            delete model.mem;
            model.mem = new vek::XMem(model.devID, vek::MEM_POOL_LINEAR, 134217728, 1024, 0);
            model.useMemPool = true;
        }
    }
}

namespace {

/* the output file can be opened for writing: a file there that may be written, or a
   folder where it may be made (made and removed again to find out) */
bool CanWriteOutput(const std::string& fn)
{
    struct stat st;
    if (stat(fn.c_str(), &st) == 0)
        return !S_ISDIR(st.st_mode) && access(fn.c_str(), W_OK) == 0;
    const int fd = open(fn.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
        return false;
    close(fd);
    unlink(fn.c_str());
    return true;
}

/* the model file can be written: what is there may be replaced, and a file beside it can be
   made (made and removed again) */
bool CanWriteModel(const std::string& fn)
{
    if (!IsReplaceable(fn))
        return false;
    std::string tmpName;
    const int fd = CreateBeside(fn, tmpName);
    if (fd < 0)
        return false;
    close(fd);
    unlink(tmpName.c_str());
    return true;
}

/* what would fail only after training is found before it: a test file that cannot be read
   and an output or model file that cannot be written */
void CheckFiles(bool writesOutput, bool writesModel)
{
    if (trainFN.empty())
        return;
    if (writesOutput) {
        std::fclose(OpenInput(testFN, "file", "Cannot read the test file", "-test"));
        const std::string message = "Cannot write the output file " + outputFN + " (use -output)!";
        FNNLM_CHECK(CanWriteOutput(outputFN), message);
    }
    if (writesModel) {
        const std::string message = "Cannot write the model file " + modelFN + " (use -model)!";
        FNNLM_CHECK(CanWriteModel(modelFN), message);
    }
}

} // namespace

void Check(FNNModel& model)
{
    FNNLM_CHECK(model.n > 0 && model.n <= MAX_N_GRAM, "The LM order is out of range (use -n)!");
    FNNLM_CHECK(model.n > 1, "A model of order 1 has no context words (use -n)!");
    FNNLM_CHECK(model.vSize > 0, "no vocabulary size found (use -vsize)!");
    FNNLM_CHECK(model.eSize > 0, "no embedding size found (use -esize)!");
    FNNLM_CHECK(model.hDepth >= 0 && model.hDepth <= MAX_N_GRAM,
                "The number of hidden layers is out of range (use -hdepth)!");
    FNNLM_CHECK(model.hDepth == 0 || model.hSize > 0, "no hidden layer size found (use -hsize)!");
    FNNLM_CHECK(wordBatch > 0 && wordBatch <= MAX_NGRAM_RECORDS,
                "The n-gram batch size is out of range (use -wbatch)!");
    /* the concatenated context embeddings of an n-gram are one dimension of a tensor */
    FNNLM_CHECK((int64_t)(model.n - 1) * model.eSize <= INT_MAX,
                "The context size (n-1) x esize is too large (use -esize)!");
    FNNLM_CHECK(std::isfinite(minmax), "The range of the initial values is not finite (use -minmax)!");

    /* what only training uses: a step that updates nothing, or moves the parameters off to an
       infinity, would give a model that is no model */
    const bool isTraining = !trainFN.empty();
    FNNLM_CHECK(!isTraining || (std::isfinite(learningRate) && learningRate > 0),
                "The learning rate must be a positive finite number (use -lrate)!");
    FNNLM_CHECK(!isTraining || nEpoch > 0, "The number of epochs must be positive (use -nepoch)!");
    FNNLM_CHECK(!isTraining || nStep > 0, "The number of steps must be positive (use -nstep)!");
    FNNLM_CHECK(!isTraining || sentBatch >= 0, "The sentence batch size cannot be negative (use -batch)!");

    /* an output file that is one of the inputs would be truncated before it is read */
    const bool writesOutput = !testFN.empty() && !outputFN.empty();
    const bool writesModel = !trainFN.empty() && !modelFN.empty();
    FNNLM_CHECK(!(writesOutput && IsSameFile(outputFN, testFN)),
                "The output file is the test file (use -output)!");
    FNNLM_CHECK(!(writesOutput && IsSameFile(outputFN, trainFN)),
                "The output file is the training file (use -output)!");
    FNNLM_CHECK(!(writesOutput && IsSameFile(outputFN, modelFN)),
                "The output file is the model file (use -output)!");
    FNNLM_CHECK(!(writesModel && IsSameFile(modelFN, trainFN)),
                "The model file is the training file (use -model)!");
    FNNLM_CHECK(!(writesModel && IsSameFile(modelFN, testFN)),
                "The model file is the test file (use -model)!");
    /* -shuffle writes the training lines to a copy beside the training file */
    const std::string shuffledFN = isTraining && shuffled ? trainFN + "-tmp" : std::string();
    FNNLM_CHECK(!(writesOutput && IsSameFile(shuffledFN, testFN)),
                "The test file is the shuffled copy of the training file (use -test)!");
    FNNLM_CHECK(!(writesOutput && IsSameFile(shuffledFN, outputFN)),
                "The output file is the shuffled copy of the training file (use -output)!");
    CheckFiles(writesOutput, writesModel);
}

void InitModelTensor2D(vek::XTensor& tensor, int num, int dim, FNNModel& model)
{
    // The data comes from the model's pool if there is one and from the heap when model.mem is
    // NULL.
    vek::InitTensor2D(&tensor, num, dim, vek::X_FLOAT, model.devID, model.mem);
}

void InitModelTensor1D(vek::XTensor& tensor, int num, FNNModel& model)
{
    vek::InitTensor1D(&tensor, num, vek::X_FLOAT, model.devID, model.mem);
}

void Init(FNNModel& model)
{
    // Width of the joined context. With n = 3, eSize = 128, hDepth = 2, hSize = 64 and vSize =
    // 1000 it is 256, and the weights are 1000 x 128, 256 x 64, 64 x 64 and 64 x 1000.
    const int contextSize = (model.n - 1) * model.eSize;
    InitModelTensor2D(model.embeddingWeight, model.vSize, model.eSize, model);
    for (int i = 0; i < model.hDepth; i++) {
        InitModelTensor2D(model.hiddenWeights[i], i == 0 ? contextSize : model.hSize, model.hSize, model);
        InitModelTensor1D(model.hiddenBiases[i], model.hSize, model);
    }
    // Without hidden layers the output layer reads the joined embeddings directly, so its row
    // count is then contextSize.
    InitModelTensor2D(model.outputWeight, model.hDepth > 0 ? model.hSize : contextSize, model.vSize, model);
    InitModelTensor1D(model.outputBias, model.vSize, model);

    // The weights start at random values because hidden units with equal weights would get equal
    // gradients and stay equal; the biases can start at zero.
    model.embeddingWeight.SetDataRand(-minmax, minmax);
    model.outputWeight.SetDataRand(-minmax, minmax);
    for (int i = 0; i < model.hDepth; i++)
        model.hiddenWeights[i].SetDataRand(-minmax, minmax);
    model.outputBias.SetZeroAll();
    for (int i = 0; i < model.hDepth; i++)
        model.hiddenBiases[i].SetZeroAll();
}

// With isNodeGrad the gradients attached to the tensors are zeroed and the values stay. Without it
// the values themselves are zeroed, which suits a gradient model but would wipe the parameters of
// a real one.
void Clear(FNNModel& model, bool isNodeGrad)
{
    ForEachTensor(model, [isNodeGrad](vek::XTensor& t) {
        if (!isNodeGrad)
            t.SetZeroAll();
        else if (t.grad != nullptr)
            t.grad->SetZeroAll();
    });
}

// Gives tgt the shapes and settings of src but not its values: the numbers in tgt are not to be
// relied on until something fills them, as Clear does before each hand-written backward pass.
void Copy(FNNModel& tgt, FNNModel& src)
{
    // tgt gets a pool of its own with the same settings, because each model deletes its pool when
    // it is released. The old tensors must go first, since their data may lie in the pool being
    // replaced.
    if (src.mem != nullptr) {
        ReleaseModel(tgt);
        tgt.mem = new vek::XMem(src.mem->devID, src.mem->mode, src.mem->defaultBlockSize, src.mem->blockNum,
                                src.mem->bufSize);
    }
    vek::XTensor* tgts[2 + 2 * MAX_N_GRAM + 2];
    vek::XTensor* srcs[2 + 2 * MAX_N_GRAM + 2];
    int num = 0;
    ForEachTensor(tgt, [&](vek::XTensor& t) { tgts[num++] = &t; });
    num = 0;
    ForEachTensor(src, [&](vek::XTensor& t) { srcs[num++] = &t; });
    for (int i = 0; i < num; i++) {
        const vek::XTensor* s = srcs[i];
        // Hidden slots at or above src.hDepth were never given a shape and stay empty in tgt too.
        if (s->order <= 0)
            continue;
        /* the shape of src's tensor, in tgt's own pool */
        vek::InitTensor(tgts[i], s->order, s->dimSize, s->dataType, s->denseRatio, s->devID, tgt.mem);
    }
    tgt.n = src.n;
    tgt.eSize = src.eSize;
    tgt.hDepth = src.hDepth;
    tgt.hSize = src.hSize;
    tgt.vSize = src.vSize;
    tgt.devID = src.devID;
    tgt.useMemPool = src.useMemPool;
}

// One step of gradient descent in place, p = p - epsilon * g: a weight of 0.5 with gradient 2 and
// epsilon 0.01 becomes 0.48. isNodeGrad takes g from the parameter's own grad, otherwise from the
// tensor at the same position in grad.
void Update(FNNModel& model, FNNModel& grad, float epsilon, bool isNodeGrad)
{
    vek::XTensor* params[2 + 2 * MAX_N_GRAM + 1];
    vek::XTensor* grads[2 + 2 * MAX_N_GRAM + 1];
    const int num = ListParameters(model, params);
    ListParameters(grad, grads);
    for (int i = 0; i < num; i++) {
        vek::XTensor* p = params[i];
        vek::XTensor* g = isNodeGrad ? p->grad : grads[i];
        // A parameter without a gradient keeps its value.
        if (g == nullptr || g->data == nullptr)
            continue;
        vek::_Sum(p, g, p, -epsilon);
    }
}

namespace {

/* the tensors of the model file in their order, with their labels */
int ModelFileTensors(FNNModel& model, vek::XTensor** tensors, std::string* labels)
{
    // This order is the layout of the model file. Writing and reading both take it from here, so
    // they stay in step, but a change to the order or the labels changes the file format.
    int num = 0;
    tensors[num] = &model.embeddingWeight;
    labels[num++] = "embedding w:";
    for (int i = 0; i < model.hDepth; i++) {
        tensors[num] = &model.hiddenWeights[i];
        labels[num++] = "hidden " + std::to_string(i) + " w:";
        tensors[num] = &model.hiddenBiases[i];
        labels[num++] = "hidden " + std::to_string(i) + " b:";
    }
    tensors[num] = &model.outputWeight;
    labels[num++] = "output w:";
    tensors[num] = &model.outputBias;
    labels[num++] = "output b:";
    return num;
}

/* reports the model file done */
void ModelFileDone(bool isWriting)
{
    if (vek::verboseLevel >= 0) {
        std::fprintf(stderr, isWriting ? "[INFO] model saved\n" : "[INFO] model loaded\n");
        std::fflush(stderr);
    }
}

} // namespace

/* The model goes to a new file beside fn, renamed into place once all of it is written: a
 * failed write leaves the model that was there. */
void Dump(const char* fn, FNNModel& model)
{
    vek::XTensor* tensors[2 + 2 * MAX_N_GRAM + 1];
    std::string labels[2 + 2 * MAX_N_GRAM + 1];
    const int num = ModelFileTensors(model, tensors, labels);
    WriteReplacing(fn, "file", "Cannot open the model file", "the model file", [&](FILE* file) {
        for (int i = 0; i < num && std::ferror(file) == 0; i++)
            tensors[i]->Dump(file, labels[i].c_str(), -1, 0, 0);
    });
    ModelFileDone(true);
}

void Read(const char* fn, FNNModel& model)
{
    FILE* file = OpenInput(fn, "file", "Cannot open the model file", "-model");
    vek::XTensor* tensors[2 + 2 * MAX_N_GRAM + 1];
    std::string labels[2 + 2 * MAX_N_GRAM + 1];
    const int num = ModelFileTensors(model, tensors, labels);
    for (int i = 0; i < num; i++)
        tensors[i]->Read(file, labels[i].c_str());
    std::fclose(file);
    ModelFileDone(false);
}

/* ---- n-gram reading ------------------------------------------------------------ */

namespace {

// A carriage return is not a separator; ReadWordLine removes it at the end of the line.
bool IsSeparator(char c)
{
    return c == ' ' || c == '\t';
}

/* the next physical line of file, whole, into lineBuf (its line feed kept); false at the end
 * of the file. A read error stops with a message naming the file. */
bool ReadPhysicalLine(FILE* file)
{
    /* the buffer of getline, kept from line to line and given back at exit */
    struct LineMemory {
        char* data = nullptr;
        size_t size = 0;
        ~LineMemory() { std::free(data); }
    };
    static LineMemory memory;
    const ssize_t len = getline(&memory.data, &memory.size, file);
    if (len < 0) {
        FNNLM_CHECK(!std::ferror(file),
                    "Cannot read the file " + readFN + " after line " + std::to_string(readLineNum));
        return false;
    }
    lineBuf.assign(memory.data, (size_t)len);
    return true;
}

/* reads the next non-empty line into lineBuf and its word ids into wordBuf; false at
 * the end of the file. Lines of any length are read whole. Every id is checked against
 * readVSize when that is positive. */
bool ReadWordLine(FILE* file)
{
    while (ReadPhysicalLine(file)) {
        readLineNum++;
        size_t len = lineBuf.size();
        while (len > 0 && (lineBuf[len - 1] == '\n' || lineBuf[len - 1] == '\r'))
            len--;
        lineBuf.resize(len);
        if (len == 0)
            continue;

        wordBuf.clear();
        size_t i = 0;
        while (i < len) {
            while (i < len && IsSeparator(lineBuf[i]))
                i++;
            if (i == len)
                break;
            const char* token = lineBuf.c_str() + i;
            while (i < len && !IsSeparator(lineBuf[i]))
                i++;
            const long id = std::strtol(token, nullptr, 10);
            if (readVSize > 0 && (id < 0 || id >= readVSize)) {
                const std::string message = "word id " + std::to_string(id) +
                                            " is out of the vocabulary [0, " + std::to_string(readVSize) +
                                            ") in " + readFN + " line " + std::to_string(readLineNum) +
                                            " (use -vsize)!";
                FNNLM_CHECK(id >= 0 && id < readVSize, message);
            }
            if (wordBuf.size() >= (size_t)INT_MAX) {
                const std::string message =
                    "too many words in " + readFN + " line " + std::to_string(readLineNum) + "!";
                FNNLM_CHECK(wordBuf.size() < (size_t)INT_MAX, message);
            }
            wordBuf.push_back((int)id);
        }
        wordBufCount = (int)wordBuf.size();
        if (wordBufCount > 0)
            return true;
    }
    return false;
}

} // namespace

// Fills ngrams with up to wordBatch windows of n neighbouring ids and returns their number, 0 at
// the end of the file. A window does not cross a line end, and a full batch keeps its place in pin
// and wordBuf for the next call.
int LoadNGrams(FILE* file, int n, NGram* ngrams, int sentBatch, int wordBatch)
{
    int num = 0;
    int lineNum = 0;
    while (true) {
        // While pin is positive the rest of the line in wordBuf is used first and nothing is read
        // from the file.
        if (pin <= 0) {
            if (!ReadWordLine(file))
                break;
        }
        lineNum++;
        // j is the position of the word to predict, words[n - 1]. It starts at n - 1, where a full
        // context is first available, and stops before the line's last id. With n = 3 and the ids
        // 1 5 8 3 2, j takes 2 and 3 and gives (1 5 8) and (5 8 3).
        for (int j = pin > n - 1 ? pin : n - 1; j < wordBufCount - 1; j++) {
            for (int k = 0; k < n; k++)
                ngrams[num].words[k] = wordBuf[j - n + 1 + k];
            num++;
            if (num == wordBatch) {
                // The next window starts one word later. j + 1 is at least n and so positive,
                // which is what marks the line as unfinished.
                pin = j + 1;
                return num;
            }
        }
        wordBufCount = 0;
        pin = 0;
        /* a line budget used up without an n-gram reads on: 0 means the end of the file only */
        if (sentBatch > 0 && lineNum >= sentBatch && num > 0)
            break;
    }
    return num;
}

// Repeated positions do no harm, since the element is set to 1 and not added to. Row and column
// numbers must lie inside the tensor.
void InitZeroOneTensor2D(vek::XTensor& tensor, int rowNum, int colNum, int* rows, int* cols, int itemNum,
                         int devID, vek::XMem* mem)
{
    vek::InitTensor2D(&tensor, rowNum, colNum, vek::X_FLOAT, devID, mem);
    tensor.SetZeroAll();
    for (int i = 0; i < itemNum; i++)
        tensor.Set2D(1.0F, rows[i], cols[i]);
}

// Row k gets its 1 in the column of the word at position index of n-gram k: the words 3 and 0 with
// vSize = 5 give the rows 0 0 0 1 0 and 1 0 0 0 0. Ids must be below vSize, which ReadWordLine has
// checked for text read after StartReading.
void MakeWordBatch(vek::XTensor& batch, NGram* ngrams, int count, int index, int vSize, int devID,
                   vek::XMem* mem)
{
    std::vector<int> rows(count);
    std::vector<int> cols(count);
    for (int k = 0; k < count; k++) {
        rows[k] = k;
        cols[k] = ngrams[k].words[index];
    }
    InitZeroOneTensor2D(batch, count, vSize, rows.data(), cols.data(), count, devID, mem);
}

namespace {

/* the column of the one 1.0 of each row of a float matrix whose other elements are all
 * 0; false when some row is not like that */
bool FindHotColumns(const vek::XTensor& m, std::vector<int>& cols)
{
    // The elements are read directly through the pointer, which needs dense floats in host memory;
    // for anything else the callers fall back to the general product.
    if (m.order != 2 || m.dataType != vek::X_FLOAT || m.isSparse || m.devID >= 0 || m.data == nullptr)
        return false;
    const int rowNum = m.dimSize[0];
    const int colNum = m.dimSize[1];
    const float* d = static_cast<const float*>(m.data);
    cols.assign(rowNum, -1);
    for (int r = 0; r < rowNum; r++) {
        const float* row = d + (size_t)r * colNum;
        int c = 0;
        while (c < colNum) {
            /* runs of eight zeros are passed over in one test */
            if (c + 8 <= colNum) {
                // The bit patterns are tested, not the values, so a -0 fails this quick test. It
                // is then looked at alone below, where it compares equal to 0 and is accepted.
                std::uint32_t bits[8];
                std::memcpy(bits, row + c, sizeof(bits));
                if ((bits[0] | bits[1] | bits[2] | bits[3] | bits[4] | bits[5] | bits[6] | bits[7]) == 0) {
                    c += 8;
                    continue;
                }
            }
            if (row[c] != 0.0F) {
                // Refuses a value other than 1, a NaN included, and a second 1 in the same row.
                if (row[c] != 1.0F || cols[r] >= 0)
                    return false;
                cols[r] = c;
            }
            c++;
        }
        if (cols[r] < 0)
            return false;
    }
    return true;
}

/* whether every float of t is finite */
bool AllFinite(const vek::XTensor& t)
{
    return vek::AreFloatsValid(static_cast<const float*>(t.data), (size_t)t.unitNum);
}

/* GetProb for a gold whose row r holds its one 1.0 in column cols[r] and zeros elsewhere, without the
 * product matrix. The sums of GetProb run from +0 in position order; the products off the gold
 * column are zeros of either sign, which leave a running sum unchanged: a sum from +0 is never -0, and
 * x + 0 is x for every other x. So row r sums to 0 + output[r, cols[r]] and the total is the sum of
 * those entries in row order: the same bytes. An infinity or NaN anywhere in the output times a zero
 * is a NaN, so such an output takes the product path. */
bool GetProbOfColumns(vek::XTensor& output, const std::vector<int>& cols, float* total,
                      vek::XTensor* wordProbs)
{
    // A false return means that nothing was stored in total or wordProbs, so the caller can still
    // take the product path.
    if (output.order != 2 || output.dataType != vek::X_FLOAT || output.isSparse || output.devID >= 0 ||
        output.data == nullptr || (int)cols.size() != output.dimSize[0] || !AllFinite(output))
        return false;
    const int rowNum = output.dimSize[0];
    const int colNum = output.dimSize[1];
    const float* d = static_cast<const float*>(output.data);
    vek::XTensor rowSums;
    if (wordProbs != nullptr)
        vek::InitTensor1D(&rowSums, rowNum, output.dataType, output.devID, output.mem);
    float sum = 0.0F;
    for (int r = 0; r < rowNum; r++) {
        // The columns may come straight from the n-grams without having been compared with this
        // output's width.
        if (cols[r] < 0 || cols[r] >= colNum)
            return false;
        const float hot = d[(size_t)r * colNum + cols[r]];
        // Adding to +0 turns a -0 into +0, as the sum over a row of products would.
        if (wordProbs != nullptr)
            static_cast<float*>(rowSums.data)[r] = 0.0F + hot;
        sum = sum + hot;
    }
    if (wordProbs != nullptr)
        vek::_CopyValues(&rowSums, wordProbs);
    *total = sum;
    return true;
}

/* the general GetProb: the product of the output and the gold, summed by rows and in all */
float GetProbByProduct(vek::XTensor& output, vek::XTensor& gold, vek::XTensor* wordProbs)
{
    vek::XTensor probs(&output);
    vek::_Multiply(&output, &gold, &probs);

    // The row sums must be taken before the reshape below, which removes the row structure of
    // probs.
    if (wordProbs != nullptr) {
        vek::XTensor rowSums;
        vek::InitTensor1D(&rowSums, output.dimSize[0], output.dataType, output.devID, output.mem);
        vek::_ReduceSum(&probs, &rowSums, 1);
        vek::_CopyValues(&rowSums, wordProbs);
    }

    // As a single row, the matrix is summed in one reduction: 2 x 5 products become 1 x 10 and
    // then one number.
    const int dims[2] = {1, probs.unitNum};
    probs.Reshape(2, dims);
    vek::XTensor total;
    vek::InitTensor1D(&total, 1, output.dataType, output.devID, output.mem);
    vek::_ReduceSum(&probs, &total, 1);
    return total.Get1D(0);
}

/* GetProb of a batch whose gold MakeWordBatch made from the words at index of the n-grams */
float GetBatchProb(vek::XTensor& output, vek::XTensor& gold, NGram* ngrams, int count, int index,
                   vek::XTensor* wordProbs)
{
    // The columns are known from the n-grams, so the gold matrix of count x vSize elements need
    // not be searched for them as GetProb does. This holds only if gold was made from the same
    // n-grams and index.
    std::vector<int> cols(count);
    for (int k = 0; k < count; k++)
        cols[k] = ngrams[k].words[index];
    float total = 0.0F;
    if (gold.order == 2 && gold.dimSize[0] == count && vek::XTensor::IsSameShaped(&output, &gold) &&
        GetProbOfColumns(output, cols, &total, wordProbs))
        return total;
    return GetProbByProduct(output, gold, wordProbs);
}

} // namespace

// Returns the sum of output * gold over all elements; for log-probabilities and a one-hot gold
// that is the log-probability of the whole batch. wordProbs, if not NULL, receives the sum of each
// row.
float GetProb(vek::XTensor& output, vek::XTensor& gold, vek::XTensor* wordProbs)
{
    std::vector<int> cols;
    float total = 0.0F;
    if (vek::XTensor::IsSameShaped(&output, &gold) && FindHotColumns(gold, cols) &&
        GetProbOfColumns(output, cols, &total, wordProbs))
        return total;
    return GetProbByProduct(output, gold, wordProbs);
}

/* ---- the shuffle ------------------------------------------------------------------ */

void Shuffle(const char* srcFile, const char* tgtFile)
{
    FILE* src = OpenInput(srcFile, "src", "Cannot open the training file", "-train");
    std::vector<std::string> lines;
    std::string line;
    int c;
    while ((c = std::fgetc(src)) != EOF) {
        line.push_back((char)c);
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        }
    }
    const bool readFailed = std::ferror(src) != 0;
    std::fclose(src);
    FNNLM_CHECK(!readFailed, "Cannot read the training file");
    if (!line.empty())
        lines.push_back(line + "\n");

    for (size_t i = lines.size(); i > 1; i--) {
        const size_t j = (size_t)std::rand() % i;
        std::swap(lines[i - 1], lines[j]);
    }

    /* a fresh file beside the target, renamed into place: a link in the target's
     * place is replaced, never followed */
    WriteReplacing(tgtFile, "tgt", "Cannot create the shuffled training file", "the shuffled training file",
                   [&lines](FILE* tgt) {
                       for (const std::string& l : lines) {
                           if (std::fwrite(l.data(), 1, l.size(), tgt) != l.size())
                               return;
                       }
                   });
}

/* ---- forward and backward computations -------------------------------------------- */

namespace {

/* the hot columns of the context words: word k of every n-gram of a batch, the column of the
 * one 1.0 of its row in the one-hot input k */
struct ContextWords {
    std::vector<int> cols[MAX_N_GRAM];
    bool known; /* false: each input is looked at for its hot columns */
};

/* input k, or NULL without inputs */
const vek::XTensor* InputOf(const vek::XTensor* inputs, int k)
{
    return inputs != nullptr ? inputs + k : nullptr;
}

/* the hot columns of a, from the context words when they are known; false when a is not
 * one-hot, or a known column is not below colNum */
bool HotColumns(const vek::XTensor* a, const ContextWords& words, int k, int colNum, std::vector<int>& cols)
{
    if (!words.known)
        return FindHotColumns(*a, cols) && a->dimSize[1] == colNum;
    cols = words.cols[k];
    for (int c : cols) {
        if (c < 0 || c >= colNum)
            return false;
    }
    return true;
}

/* c = a x w for a one-hot a (input k): the rows of w that a picks, the bytes of the product
 * (every other term of a row's sum is a zero); a plain product otherwise */
void OneHotMul(const vek::XTensor* a, const ContextWords& words, int k, const vek::XTensor* w,
               vek::XTensor* c)
{
    std::vector<int> cols;
    if (w->order != 2 || c->order != 2 || !HotColumns(a, words, k, w->dimSize[0], cols) ||
        w->dataType != vek::X_FLOAT || w->isSparse || c->isSparse || c->dimSize[0] != (int)cols.size() ||
        c->dimSize[1] != w->dimSize[1]) {
        FNNLM_CHECK(!words.known, "Wrong input word representations!");
        vek::_MatrixMul(a, vek::X_NOT_TRANSPOSED, w, vek::X_NOT_TRANSPOSED, c);
        return;
    }
    const int width = w->dimSize[1];
    const float* wd = static_cast<const float*>(w->data);
    float* cd = static_cast<float*>(c->data);
    /* the product's sum starts from +0, so a -0 weight comes out as +0 */
    for (size_t r = 0; r < cols.size(); r++) {
        const float* row = wd + (size_t)cols[r] * width;
        float* out = cd + r * width;
        for (int e = 0; e < width; e++)
            out[e] = 0.0F + row[e];
    }
}

/* c = a^T x g + c for a one-hot a (input k): each picked row of c gets the sum of the rows
 * of g that pick it, summed in row order first as the product sums them; a plain product
 * otherwise */
void OneHotTransposedMulAdd(const vek::XTensor* a, const ContextWords& words, int k, const vek::XTensor* g,
                            vek::XTensor* c)
{
    std::vector<int> cols;
    if (g->order != 2 || c->order != 2 || !HotColumns(a, words, k, c->dimSize[0], cols) ||
        g->dataType != vek::X_FLOAT || c->dataType != vek::X_FLOAT || g->isSparse || c->isSparse ||
        g->dimSize[0] != (int)cols.size() || c->dimSize[1] != g->dimSize[1]) {
        FNNLM_CHECK(!words.known, "Wrong input word representations!");
        vek::_MatrixMul(a, vek::X_TRANSPOSED, g, vek::X_NOT_TRANSPOSED, c, 1.0F, 1.0F);
        return;
    }
    const int width = g->dimSize[1];
    const int rowNum = (int)cols.size();
    const float* gd = static_cast<const float*>(g->data);
    float* cd = static_cast<float*>(c->data);
    /* one running sum per word, in the order of the words' first rows */
    std::vector<int> order;
    std::vector<int> slotOfRow(rowNum);
    std::vector<int> slotOfWord(c->dimSize[0], -1);
    for (int r = 0; r < rowNum; r++) {
        int& slot = slotOfWord[cols[r]];
        if (slot < 0) {
            slot = (int)order.size();
            order.push_back(cols[r]);
        }
        slotOfRow[r] = slot;
    }
    std::vector<float> sums(order.size() * (size_t)width, 0.0F);
    for (int r = 0; r < rowNum; r++) {
        float* sum = sums.data() + (size_t)slotOfRow[r] * width;
        const float* row = gd + (size_t)r * width;
        for (int e = 0; e < width; e++)
            sum[e] += row[e];
    }
    for (size_t s = 0; s < order.size(); s++) {
        float* target = cd + (size_t)order[s] * width;
        const float* sum = sums.data() + s * width;
        for (int e = 0; e < width; e++)
            target[e] = sum[e] + target[e];
    }
}

/* state = x w + bias, the bias added to every row (the bytes of adding the bias repeated
 * for every row, without making that matrix) */
void AffineTransform(const vek::XTensor* x, const vek::XTensor* w, const vek::XTensor* bias,
                     vek::XTensor* state, int devID)
{
    // The state goes on the heap, and its shape is batch x columns of w; the bias must have as
    // many elements as w has columns.
    const int batch = x->dimSize[0];
    vek::InitTensor2D(state, batch, w->dimSize[1], vek::X_FLOAT, devID, nullptr);
    vek::_MatrixMul(x, vek::X_NOT_TRANSPOSED, w, vek::X_NOT_TRANSPOSED, state);
    vek::_SumDim(state, bias, 1, 1.0F);
}

/* the rows of s that the 1-D index names, recorded as the gather, on the heap: the
 * operations after it make their results like it, so a batch takes nothing from the
 * model's pool */
vek::XTensor GatherOffPool(const vek::XTensor& s, const vek::XTensor& index)
{
    int dims[2] = {index.unitNum, s.dimSize[1]};
    vek::XTensor g(2, dims, s.dataType, 1.0F, s.devID, nullptr);
    g.SetTMPFlag(true);
    vek::_Gather(&s, &g, &index);
    // Links the result to s and the index, so that the walk back can carry its gradient on to the
    // embedding weight.
    vek::XLink::Record(&g, vek::M_GATHER, {&s, &index});
    return g;
}

} // namespace

namespace {

/* Forward for inputs whose hot columns the words give when they are known (inputs may then
 * be NULL) */
void ForwardWords(vek::XTensor* inputs, const ContextWords& words, vek::XTensor& output, FNNModel& model,
                  FNNNet& net)
{
    const int n = model.n;
    const int depth = model.hDepth;
    const int devID = model.devID;
    int batchSize = -1;
    for (int i = 0; i < n - 1; i++) {
        const int rows = words.known ? (int)words.cols[i].size() : inputs[i].dimSize[0];
        if (batchSize < 0)
            batchSize = rows;
        FNNLM_CHECK(batchSize == rows, "Wrong input word representations!");
    }

    vek::XList embeddings(MAX_N_GRAM);
    for (int k = 0; k < n - 1; k++) {
        vek::InitTensor2D(&net.contextEmbeddings[k], batchSize, model.eSize, vek::X_FLOAT, devID, nullptr);
        OneHotMul(InputOf(inputs, k), words, k, &model.embeddingWeight, &net.contextEmbeddings[k]);
        embeddings.Add(&net.contextEmbeddings[k]);
    }
    vek::InitTensor2D(&net.concatenatedEmbedding, batchSize, (n - 1) * model.eSize, vek::X_FLOAT, devID,
                      nullptr);
    vek::_Concatenate(&embeddings, &net.concatenatedEmbedding, 1);

    const vek::XTensor* x = &net.concatenatedEmbedding;
    for (int i = 0; i < depth; i++) {
        AffineTransform(x, &model.hiddenWeights[i], &model.hiddenBiases[i], &net.hiddenStates[i], devID);
        vek::InitTensor(&net.hiddenOutputs[i], &net.hiddenStates[i]);
        vek::_HardTanH(&net.hiddenStates[i], &net.hiddenOutputs[i]);
        x = &net.hiddenOutputs[i];
    }
    AffineTransform(x, &model.outputWeight, &model.outputBias, &net.lastState, devID);
    vek::InitTensor(&output, &net.lastState);
    vek::_LogSoftmax(&net.lastState, &output, 1);
}

/* Backward for inputs whose hot columns the words give when they are known (inputs may then
 * be NULL). The gradients of the weights and biases are written; the embedding's is added to. */
void BackwardWords(vek::XTensor* inputs, const ContextWords& words, vek::XTensor& output, vek::XTensor& gold,
                   vek::LOSS_FUNCTION_NAME loss, FNNModel& model, FNNModel& grad, FNNNet& net)
{
    const int n = model.n;
    const int depth = model.hDepth;
    vek::XTensor* x = depth == 0 ? &net.concatenatedEmbedding : &net.hiddenOutputs[depth - 1];
    /* every element of these is written before it is read, so none is zeroed first */
    vek::XTensor deds;
    vek::InitTensor(&deds, &output);
    vek::XTensor dedx;
    vek::InitTensor(&dedx, x);

    vek::_LogSoftmaxBackward(&gold, &output, &net.lastState, nullptr, &deds, nullptr, 1, loss);

    vek::_MatrixMul(x, vek::X_TRANSPOSED, &deds, vek::X_NOT_TRANSPOSED, &grad.outputWeight);
    vek::_ReduceSum(&deds, &grad.outputBias, 0);
    vek::_MatrixMul(&deds, vek::X_NOT_TRANSPOSED, &model.outputWeight, vek::X_TRANSPOSED, &dedx);

    vek::XTensor dedc;
    vek::XTensor* dedEmbedding = depth == 0 ? &dedx : &dedc;
    if (depth > 0) {
        vek::InitTensor(&dedc, &net.concatenatedEmbedding);
        vek::XTensor delta;
        vek::InitTensor(&delta, &dedx);
        for (int i = depth - 1; i >= 0; i--) {
            vek::_HardTanHBackward(nullptr, &net.hiddenOutputs[i], &net.hiddenStates[i], &dedx, &delta,
                                   vek::NOLOSS);
            const vek::XTensor* u = i > 0 ? &net.hiddenOutputs[i - 1] : &net.concatenatedEmbedding;
            vek::_MatrixMul(u, vek::X_TRANSPOSED, &delta, vek::X_NOT_TRANSPOSED, &grad.hiddenWeights[i]);
            vek::_ReduceSum(&delta, &grad.hiddenBiases[i], 0);
            vek::_MatrixMul(&delta, vek::X_NOT_TRANSPOSED, &model.hiddenWeights[i], vek::X_TRANSPOSED,
                            i > 0 ? &dedx : &dedc);
        }
    }

    const int batchSize = dedEmbedding->dimSize[0];
    vek::XList pieces(MAX_N_GRAM);
    for (int k = 0; k < n - 1; k++)
        pieces.Add(vek::NewTensor2D(batchSize, model.eSize, vek::X_FLOAT, model.devID, nullptr));
    vek::_Split(dedEmbedding, &pieces, 1, n - 1);
    for (int k = 0; k < n - 1; k++) {
        vek::XTensor* piece = static_cast<vek::XTensor*>(pieces.GetItem(k));
        OneHotTransposedMulAdd(InputOf(inputs, k), words, k, piece, &grad.embeddingWeight);
        vek::DelTensor(piece);
    }
}

const ContextWords LOOK_AT_INPUTS = {{}, false};

} // namespace

/* The tensors of one batch live on the heap, whatever pool the model has. */
void Forward(vek::XTensor* inputs, vek::XTensor& output, FNNModel& model, FNNNet& net)
{
    ForwardWords(inputs, LOOK_AT_INPUTS, output, model, net);
}

void Backward(vek::XTensor* inputs, vek::XTensor& output, vek::XTensor& gold, vek::LOSS_FUNCTION_NAME loss,
              FNNModel& model, FNNModel& grad, FNNNet& net)
{
    BackwardWords(inputs, LOOK_AT_INPUTS, output, gold, loss, model, grad, net);
}

namespace {

/* the graph of both automatic-differentiation passes above the context: each hidden layer
 * HardTanH(x W_i + b_i) of the one below, then output = LogSoftmax(h W + b) of the last; the
 * biases are summed along dimension 1 by name, which holds for a layer of size 1 too */
void HiddenAndOutput(const vek::XTensor& context, vek::XTensor& output, FNNModel& model)
{
    vek::XTensor hidden[MAX_N_GRAM];
    const vek::XTensor* x = &context;
    for (int i = 0; i < model.hDepth; i++) {
        hidden[i] =
            vek::HardTanH(vek::SumDim(vek::MatrixMul(*x, model.hiddenWeights[i]), model.hiddenBiases[i], 1));
        x = &hidden[i];
    }
    output = vek::LogSoftmax(vek::SumDim(vek::MatrixMul(*x, model.outputWeight), model.outputBias, 1), 1);
}

} // namespace

void ForwardAutoDiff(NGram* ngrams, int batch, vek::XTensor& output, FNNModel& model)
{
    const int n = model.n;
    vek::XTensor index;
    vek::InitTensor1D(&index, batch * (n - 1), vek::X_INT, model.devID, nullptr);
    int* ids = static_cast<int*>(index.data);
    for (int b = 0; b < batch; b++) {
        // The ids are laid out n-gram by n-gram. With n = 3 and the contexts (7 2) and (5 9) the
        // index is 7 2 5 9.
        for (int k = 0; k < n - 1; k++)
            ids[b * (n - 1) + k] = ngrams[b].words[k];
    }

    vek::XTensor embeddings;
    embeddings = model.mem == nullptr ? vek::Gather(model.embeddingWeight, index)
                                      : GatherOffPool(model.embeddingWeight, index);
    // The gather gives one row for each word, (n - 1) consecutive rows for an n-gram; the reshape
    // puts these side by side, so 4 x eSize becomes 2 x 2 eSize in the example without moving data
    // between n-grams.
    int dims[2] = {batch, (n - 1) * model.eSize};
    vek::XTensor context;
    context = vek::Reshape(embeddings, embeddings.order, dims);

    HiddenAndOutput(context, output, model);
}

void ForwardAutoDiff(vek::XTensor* inputs, vek::XTensor& output, FNNModel& model)
{
    const int n = model.n;
    vek::XList inputList(MAX_N_GRAM);
    for (int k = 0; k < n - 1; k++)
        inputList.Add(&inputs[k]);

    vek::XTensor merged;
    // The same context matrix built from one-hot inputs: with n = 3, a batch of 2 and eSize = 4
    // the inputs are stacked to 4 x vSize, multiplied to 4 x 4, split by position to 2 x 2 x 4 and
    // folded into 2 x 8, a row for each n-gram.
    merged = vek::Merge(inputList, 0);
    vek::XTensor product;
    product = vek::MatrixMul(merged, model.embeddingWeight);
    vek::XTensor pieces;
    pieces = vek::Split(product, 0, n - 1);
    vek::XTensor context;
    context = vek::Merge(pieces, 2, 0);

    HiddenAndOutput(context, output, model);
}

/* ---- training and testing -------------------------------------------------------------- */

namespace {

/* n-gram reading starts afresh on the file named fn */
void StartReading(const char* fn, int vSize)
{
    pin = 0;
    wordBufCount = 0;
    readFN = fn;
    readLineNum = 0;
    readVSize = vSize;
}

/* the one-hot gold of a batch, on the heap whatever pool the model has, and the context words
 * of its n-grams for the hand-written path */
void MakeBatch(NGram* ngrams, int count, FNNModel& model, ContextWords& words, vek::XTensor& gold)
{
    MakeWordBatch(gold, ngrams, count, model.n - 1, model.vSize, model.devID, nullptr);
    words.known = true;
    for (int k = 0; k < model.n - 1; k++) {
        words.cols[k].resize(count);
        for (int i = 0; i < count; i++)
            words.cols[k][i] = ngrams[i].words[k];
    }
}

/* the output layer's state before the log-softmax of a recorded forward pass: the input of
   the log-softmax that made output */
const vek::XTensor* RecordedLastState(const vek::XTensor& output)
{
    if (output.income.tailNum != 1)
        return nullptr;
    return output.income.tails[0];
}

/* whether the output layer's state is finite where the output shows it, for a batch whose gold
   words are the words at index of the n-grams. The log-softmax floors a NaN or an infinity, so
   the output alone does not show a model that has left the finite numbers; but a NaN or a
   positive infinity anywhere in a row of the state floors the whole row. So only a row whose
   gold entry is at the floor has its state looked at, which costs a read a row. */
bool IsFiniteState(const vek::XTensor* state, const vek::XTensor& output, NGram* ngrams, int count, int index)
{
    if (state == nullptr || state->dataType != vek::X_FLOAT || state->data == nullptr)
        return false;
    if (state->order != 2 || output.order != 2 || output.dataType != vek::X_FLOAT || output.data == nullptr ||
        !vek::XTensor::IsSameShaped(state, &output) || state->dimSize[0] != count)
        return AllFinite(*state);
    const int width = output.dimSize[1];
    const float* out = static_cast<const float*>(output.data);
    for (int r = 0; r < count; r++) {
        const int w = ngrams[r].words[index];
        const float gold = w >= 0 && w < width ? out[(size_t)r * width + w] : vek::LOGSOFTMAX_FLOOR;
        if (!(gold > vek::LOGSOFTMAX_FLOOR) &&
            !vek::AreFloatsValid(static_cast<const float*>(state->data) + (size_t)r * width, (size_t)width))
            return false;
    }
    return true;
}

/* one training step on count n-grams; returns the summed log-probability of the batch;
 * isFinite tells whether the output layer's state was finite. The hand-written path takes the
 * context words as they are, in place of one-hot inputs, which give the same bytes. Its
 * gradients of the weights and biases are written whole; only the embedding's, which the words
 * add to, is cleared. */
float TrainBatch(NGram* ngrams, int count, FNNModel& model, FNNModel& grad, vek::XNet& net, bool& isFinite)
{
    ContextWords words;
    vek::XTensor gold;
    vek::XTensor output;
    MakeBatch(ngrams, count, model, words, gold);
    if (autoDiff) {
        Clear(model, true);
        ForwardAutoDiff(ngrams, count, output, model);
        isFinite = IsFiniteState(RecordedLastState(output), output, ngrams, count, model.n - 1);
        net.Backward(output, gold, vek::CROSSENTROPYLOSS);
        Update(model, grad, learningRate, true);
    }
    else {
        FNNNet fnn;
        grad.embeddingWeight.SetZeroAll();
        ForwardWords(nullptr, words, output, model, fnn);
        isFinite = IsFiniteState(&fnn.lastState, output, ngrams, count, model.n - 1);
        BackwardWords(nullptr, words, output, gold, vek::CROSSENTROPYLOSS, model, grad, fnn);
        Update(model, grad, learningRate, false);
    }
    return GetBatchProb(output, gold, ngrams, count, model.n - 1, nullptr);
}

/* scores count n-grams of one line into probs; returns their summed log-probability */
float TestBatch(NGram* ngrams, int count, FNNModel& model, vek::XTensor& probs)
{
    ContextWords words;
    vek::XTensor gold;
    vek::XTensor output;
    MakeBatch(ngrams, count, model, words, gold);
    if (autoDiff) {
        ForwardAutoDiff(ngrams, count, output, model);
    }
    else {
        FNNNet fnn;
        ForwardWords(nullptr, words, output, model, fnn);
    }
    return GetBatchProb(output, gold, ngrams, count, model.n - 1, &probs);
}

/* whether every parameter of the model is finite */
bool HasFiniteParameters(FNNModel& model)
{
    vek::XTensor* params[2 + 2 * MAX_N_GRAM + 1];
    const int num = ListParameters(model, params);
    for (int i = 0; i < num; i++) {
        if (params[i]->data != nullptr && !AllFinite(*params[i]))
            return false;
    }
    return true;
}

// The perplexity is the exponential of the mean negative log-probability: a loss of 230.26 over
// 100 n-grams gives exp(2.3026), about 10. loss and epochNgramNum must cover the same n-grams,
// while ngramNum is the total over all epochs.
void Progress(double startT, int step, int epoch, long long ngramNum, float loss, long long epochNgramNum)
{
    std::fprintf(stderr, "[INFO] elapsed=%.1fs, step=%d, epoch=%d, ngram=%lld, ppl=%.3f\n",
                 vek::GetClockSec() - startT, step, epoch, ngramNum, std::exp(loss / epochNgramNum));
    std::fflush(stderr);
}

} // namespace

void Train(const char* fn, bool isShuffled, FNNModel& model)
{
    std::string trainFile = fn;
    if (isShuffled) {
        trainFile = std::string(fn) + "-tmp";
        Shuffle(fn, trainFile.c_str());
    }

    std::vector<NGram> ngrams(MAX_NGRAM_RECORDS);
    FNNModel grad;
    Copy(grad, model);
    vek::XNet net;
    if (autoDiff) {
        vek::XTensor* params[2 + 2 * MAX_N_GRAM + 1];
        const int num = ListParameters(model, params);
        for (int i = 0; i < num; i++) {
            vek::XTensor* p = params[i];
            p->SetVarFlag(true);
            /* the gradients stay: with a pool they live on the heap, as the batches do, and
               the gradient rules take their scratch memory from there */
            if (model.mem != nullptr && p->grad == nullptr)
                p->grad = vek::NewTensor(p->order, p->dimSize, p->dataType, 1.0F, p->devID, nullptr);
            vek::XNoder::MakeGrad(p);
        }
    }
    const double startT = vek::GetClockSec();

    int step = 0;
    long long ngramNum = 0;
    float loss = 0.0F;
    long long epochNgramNum = 0;
    bool isEnd = false;
    int epoch;
    for (epoch = 0; epoch < nEpoch && !isEnd; epoch++) {
        FILE* file = OpenInput(trainFile, "file", "Cannot open the training file", "-train");
        StartReading(trainFile.c_str(), model.vSize);
        loss = 0.0F;
        epochNgramNum = 0;
        while (true) {
            const int count = LoadNGrams(file, model.n, ngrams.data(), sentBatch, wordBatch);
            if (count <= 0)
                break;
            bool isFinite = true;
            const float prob = TrainBatch(ngrams.data(), count, model, grad, net, isFinite);
            step++;
            if (!isFinite) {
                const std::string message = "The training diverged: the output is not finite at step " +
                                            std::to_string(step) + " (use a smaller -lrate or -minmax)!";
                FNNLM_CHECK(isFinite, message);
            }
            epochNgramNum += count;
            ngramNum += count;
            loss -= prob;
            if (step >= nStep) {
                isEnd = true;
                break;
            }
            if (step % 100 == 0 && vek::verboseLevel >= 0)
                Progress(startT, step, epoch + 1, ngramNum, loss, epochNgramNum);
        }
        std::fclose(file);
        if (epochNgramNum == 0) {
            const std::string message =
                "no n-gram in the training file " + std::string(fn) + " (use -train or -n)!";
            FNNLM_CHECK(epochNgramNum > 0, message);
        }
        const bool isFinite = HasFiniteParameters(model);
        if (!isFinite) {
            const std::string message = "The training diverged: the parameters are not finite after step " +
                                        std::to_string(step) + " (use a smaller -lrate or -minmax)!";
            FNNLM_CHECK(isFinite, message);
        }
        if (isEnd)
            break;
        if (!testFN.empty() && !outputFN.empty())
            Test(testFN.c_str(), outputFN.c_str(), model);
    }

    if (vek::verboseLevel >= 0) {
        Progress(startT, step, epoch, ngramNum, loss, epochNgramNum);
        std::fprintf(stderr, "[INFO] training finished (took %.1fs, step=%d and epoch=%d)\n",
                     vek::GetClockSec() - startT, step, epoch);
        std::fflush(stderr);
    }
}

void Test(const char* fn, const char* ofn, FNNModel& model)
{
    std::vector<NGram> ngrams(MAX_NGRAM_RECORDS);
    const double startT = vek::GetClockSec();
    FILE* file = OpenInput(fn, "file", "Cannot read the test file", "-test");
    FILE* ofile = std::fopen(ofn, "wb");
    FNNLM_CHECK(ofile, "Cannot open the output file");
    StartReading(fn, model.vSize);
    const std::string writeFailure = std::string("Cannot write the output file ") + ofn;

    const int n = model.n;
    float loss = 0.0F;
    long long ngramNum = 0;
    int sentNum = 0;
    /* the log-probabilities of the line being scored: a line of more n-grams than the records
       hold comes in several batches, and its score line is written when its last one is in */
    std::vector<float> lineProbs;
    float lineProb = 0.0F;
    while (true) {
        const int count = LoadNGrams(file, n, ngrams.data(), 1, MAX_NGRAM_RECORDS);
        if (count <= 0)
            break;
        vek::XTensor probs;
        vek::InitTensor1D(&probs, count, vek::X_FLOAT, -1, nullptr);
        const float prob = TestBatch(ngrams.data(), count, model, probs);

        const bool isLineStart = lineProbs.empty();
        if (isLineStart) {
            for (int k = 0; k < n - 1; k++)
                std::fprintf(ofile, "%d ", ngrams[0].words[k]);
        }
        for (int i = 0; i < count; i++) {
            std::fprintf(ofile, "%d ", ngrams[i].words[n - 1]);
            lineProbs.push_back(probs.Get1D(i));
        }
        lineProb = isLineStart ? prob : lineProb + prob;
        ngramNum += count;
        /* the line goes on when n-grams of it are left to read */
        if (pin > 0 && pin < wordBufCount - 1)
            continue;

        std::fprintf(ofile, "||| ");
        for (int k = 0; k < n - 1; k++)
            std::fprintf(ofile, "<s> ");
        for (float p : lineProbs)
            std::fprintf(ofile, "%f ", p);
        std::fprintf(ofile, "||| %f\n", lineProb);
        const bool written = std::ferror(ofile) == 0;
        FNNLM_CHECK(written, writeFailure);

        loss -= lineProb;
        sentNum++;
        lineProbs.clear();
        lineProb = 0.0F;
    }
    std::fclose(file);
    const bool written = std::fclose(ofile) == 0;
    FNNLM_CHECK(written, writeFailure);

    if (vek::verboseLevel >= 0) {
        if (ngramNum > 0)
            std::fprintf(stderr, "[INFO] ppl=%.2f\n", std::exp(loss / ngramNum));
        else
            std::fprintf(stderr, "[INFO] no n-gram in the test file %s: no perplexity\n", fn);
        std::fflush(stderr);
        std::fprintf(stderr, "[INFO] test finished (took %.1fs, sentence=%d and ngram=%lld)\n",
                     vek::GetClockSec() - startT, sentNum, ngramNum);
        std::fflush(stderr);
    }
}

int FNNLMMain(int argc, const char** argv)
{
    if (argc == 0)
        return 1;
    // Owned by this function: its tensors and pool are released on return.
    FNNModel model;
    LoadArgs(argc, argv, model);
    Check(model);
    Init(model);

    // With -train the model file is an output and training starts from the random values of Init;
    // without -train it is the input.
    if (!trainFN.empty()) {
        Train(trainFN.c_str(), shuffled, model);
        if (!modelFN.empty()) {
            Dump(modelFN.c_str(), model);
            // Reading the file back makes the test below score the parameters as they are stored,
            // including any change that the file format makes to them.
            Read(modelFN.c_str(), model);
        }
    }
    else if (!modelFN.empty()) {
        Read(modelFN.c_str(), model);
    }
    if (!testFN.empty() && !outputFN.empty())
        Test(testFN.c_str(), outputFN.c_str(), model);
    return 0;
}

} // namespace fnnlm
