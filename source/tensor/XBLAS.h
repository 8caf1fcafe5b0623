/* The BLAS binding, inside the library: the CBLAS header and global pointers to the CBLAS
 * routines, NULL until LoadBLAS (XGlobal.h). Only the matrix product calls through a pointer
 * (XBLAS_SGEMM); the other users call the routines directly while useBLAS is true. A client
 * switches the BLAS on with LoadBLAS and useBLAS and never needs this header. */
#ifndef PLOVIK_XBLAS_H
#define PLOVIK_XBLAS_H

#include <cblas.h>

#include "XGlobal.h"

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

#endif
