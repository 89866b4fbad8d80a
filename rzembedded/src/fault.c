/*
 * Fault counters of rze_fault.h.
 */
#include <stdatomic.h>

#include "rze_fault.h"

/* Arms a number of simulated failures: a setter stores a count, and each matching query takes one
   unit, answering 1 until none is left, then 0. */
static atomic_int g_lock_init_failures;
static atomic_int g_thread_start_failures;

void rze_fault_fail_lock_inits(int n) {
    atomic_store(&g_lock_init_failures, n);
}

static int consume(atomic_int* counter) {
    int left = atomic_load(counter);
    while (left > 0) {
        /* A failed exchange reloads left, so threads never take the same unit. */
        if (atomic_compare_exchange_weak(counter, &left, left - 1)) {
            return 1;
        }
    }
    return 0;
}

int rze_fault_lock_init_fails(void) {
    return consume(&g_lock_init_failures);
}

void rze_fault_fail_thread_starts(int n) {
    atomic_store(&g_thread_start_failures, n);
}

int rze_fault_thread_start_fails(void) {
    return consume(&g_thread_start_failures);
}
