/* The self-test group of the concatenation of tensors whose sizes along the joining dimension
   may differ (the output-taking form only). */
#ifndef PLOVIK_TCONCATENATESOLELY_H
#define PLOVIK_TCONCATENATESOLELY_H

namespace vek {

bool TestConcatenateSolely();
bool TestConcatenateSolely1();
bool TestConcatenateSolely2();
bool TestConcatenateSolely3();

} // namespace vek

#endif
