/*
 * Defines the global routine pointers and points them at the linked-in CBLAS and OpenBLAS
 * functions. LoadBLAS has to run before a call goes through one of them, since they start out
 * null. UnloadBLAS leaves them bound.
 */
#include "XBLAS.h"

decltype(&cblas_sgemm) XBLAS_SGEMM = nullptr;
decltype(&cblas_dgemm) XBLAS_DGEMM = nullptr;
decltype(&cblas_sger) XBLAS_SGER = nullptr;
decltype(&cblas_dger) XBLAS_DGER = nullptr;
decltype(&cblas_sasum) XBLAS_SASUM = nullptr;
decltype(&cblas_isamax) XBLAS_ISAMAX = nullptr;
decltype(&cblas_snrm2) XBLAS_SNRM2 = nullptr;
decltype(&cblas_sscal) XBLAS_SSCAL = nullptr;
decltype(&cblas_scopy) XBLAS_SCOPY = nullptr;
decltype(&cblas_saxpy) XBLAS_SAXPY = nullptr;
decltype(&openblas_set_num_threads) XBLAS_SET_THREAD_NUM = nullptr;
decltype(&openblas_get_num_procs) XBLAS_GET_CORE_NUM = nullptr;

namespace vek {

void LoadBLAS(const char* dllFileName)
{
    XBLAS_SGEMM = &cblas_sgemm;
    XBLAS_DGEMM = &cblas_dgemm;
    XBLAS_SGER = &cblas_sger;
    XBLAS_DGER = &cblas_dger;
    XBLAS_SASUM = &cblas_sasum;
    XBLAS_ISAMAX = &cblas_isamax;
    XBLAS_SNRM2 = &cblas_snrm2;
    XBLAS_SSCAL = &cblas_sscal;
    XBLAS_SCOPY = &cblas_scopy;
    XBLAS_SAXPY = &cblas_saxpy;
    XBLAS_SET_THREAD_NUM = &openblas_set_num_threads;
    XBLAS_GET_CORE_NUM = &openblas_get_num_procs;

    // This setting belongs to the library as a whole, so it also governs routines called directly
    // rather than through the pointers.
    openblas_set_num_threads(1);
}

void UnloadBLAS() {}

} // namespace vek
