/*
 * Makes a private copy of the arguments and hands it to the option readers, both trainers and the
 * model. One model object passes through training and then scoring, so a run with both scores the
 * parameters as training left them in memory.
 */
#include "Transformer.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "T2TModel.h"
#include "T2TTrainer.h"
#include "T2TUtility.h"
#include "tensor/XGlobal.h"

namespace transformer {

int TransformerMain(int argc, const char** argv)
{
    if (argc == 0)
        return 1;

    // The option readers and Init take char**, while the caller's strings are const. Copying n + 1
    // bytes carries the terminating zero along.
    char** args = new char*[argc];
    for (int i = 0; i < argc; i++) {
        const size_t n = strlen(argv[i]);
        args[i] = new char[n + 1];
        memcpy(args[i], argv[i], n + 1);
    }

    ShowParams(argc, args);

    std::string trainFN;
    std::string modelFN;
    std::string testFN;
    std::string outputFN;
    LoadParamString(argc, args, "train", &trainFN, "");
    LoadParamString(argc, args, "model", &modelFN, "");
    LoadParamString(argc, args, "test", &testFN, "");
    LoadParamString(argc, args, "output", &outputFN, "");

    /* the test opens the output file for writing: it must be neither input */
    if (!testFN.empty() && !outputFN.empty()) {
        VEK_CHECK(!IsSameFile(outputFN.c_str(), testFN.c_str()), "The output file is the test file");
        VEK_CHECK(trainFN.empty() || !IsSameFile(outputFN.c_str(), trainFN.c_str()),
                  "The output file is the training file");
    }

    // Seeding comes before the trainers and the model exist, so every rand() they draw follows
    // from this seed.
    srand((unsigned int)time(nullptr));

    T2TTrainer trainer;
    trainer.Init(argc, args);

    T2TModel model;
    model.InitModel(argc, args);

    if (!trainFN.empty()) {
        const char* name = modelFN.empty() ? "checkpoint.model" : modelFN.c_str();
        trainer.Train(trainFN.c_str(), testFN.c_str(), name, &model);
    }

    // The first trainer is still in scope, so its buffer and the tester's are allocated together,
    // even when nothing is scored.
    T2TTrainer tester;
    tester.Init(argc, args);

    if (!testFN.empty() && !outputFN.empty())
        tester.Test(testFN.c_str(), outputFN.c_str(), &model);

    for (int i = 0; i < argc; i++)
        delete[] args[i];
    delete[] args;
    return 0;
}

} // namespace transformer
