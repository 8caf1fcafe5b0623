/* The BLAS binding: global pointers to the CBLAS routines, NULL until LoadBLAS.
 * Only the matrix product calls through a pointer (XBLAS_SGEMM); the other
 * users call the routines directly while useBLAS is true. */
#ifndef PLOVIK_XBLAS_H
#define PLOVIK_XBLAS_H

#include <cblas.h>

extern decltype(&cblas_sgemm) XBLAS_SGEMM;
extern decltype(&cblas_dgemm) XBLAS_DGEMM;
extern decltype(&cblas_sger) XBLAS_SGER;
extern decltype(&cblas_dger) XBLAS_DGER;
extern decltype(&cblas_sasum) XBLAS_SASUM;
extern decltype(&cblas_isamax) XBLAS_ISAMAX;
extern decltype(&cblas_snrm2) XBLAS_SNRM2;
extern decltype(&cblas_sscal) XBLAS_SSCAL;
extern decltype(&cblas_scopy) XBLAS_SCOPY;
extern decltype(&cblas_saxpy) XBLAS_SAXPY;
extern decltype(&openblas_set_num_threads) XBLAS_SET_THREAD_NUM;
extern decltype(&openblas_get_num_procs) XBLAS_GET_CORE_NUM;

namespace vek {

/* binds the twelve pointers and sets the BLAS thread count to 1; the library
   file name is not used (the BLAS is linked in) */
void LoadBLAS(const char* dllFileName);

/* nothing to release: the BLAS is linked in */
void UnloadBLAS();

} // namespace vek

#endif
