#include "Transformer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "T2TFile.h"
#include "T2TModel.h"
#include "T2TTrainer.h"
#include "T2TUtility.h"
#include "tensor/XGlobal.h"

namespace transformer {

int TransformerMain(int argc, const char** argv)
{
    if (argc == 0)
        return 1;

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

    srand((unsigned int)time(nullptr));

    /* the trainers' Adam moments live in the model's pool: the model is made first so
     * that it goes last, after both trainers */
    T2TModel model;
    T2TTrainer trainer;
    trainer.Init(argc, args);
    model.InitModel(argc, args);

    const char* name = modelFN.empty() ? "checkpoint.model" : modelFN.c_str();
    const bool isTested = !testFN.empty() && !outputFN.empty();

    /* what the test needs is checked before training, so that a run never trains to
     * fail at its end */
    if (isTested) {
        VEK_CHECK(trainFN.empty() || !trainer.WritesCheckpoint(name, outputFN.c_str()),
                  "The output file is a checkpoint of the training");
        VEK_CHECK(!model.isLM || trainer.vSize == model.outputLayer->vSize,
                  "A language model is tested with \"-vsize\" equal to \"-vsizetgt\"");
        CheckWritable(outputFN.c_str(), "output file");
        FILE* test = OpenRegular(testFN.c_str(), "test file");
        VEK_CHECK(test, "Cannot read the test file");
        fclose(test);
    }

    if (!trainFN.empty())
        trainer.Train(trainFN.c_str(), testFN.c_str(), name, &model);

    T2TTrainer tester;
    tester.Init(argc, args);

    if (isTested)
        tester.Test(testFN.c_str(), outputFN.c_str(), &model);

    for (int i = 0; i < argc; i++)
        delete[] args[i];
    delete[] args;
    return 0;
}

} // namespace transformer
