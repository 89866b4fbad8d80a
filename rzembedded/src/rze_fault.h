/*
 * Fault seams for the library's tests: counters that make the next
 * operations of a kind fail as the OS would let them fail. All counters
 * start at 0 (no fault), are atomic and are consumed one per operation.
 */
#ifndef RZE_FAULT_H
#define RZE_FAULT_H

#ifdef __cplusplus
extern "C" {
#endif

/* The next n initialisations of a mutex, reader/writer lock or semaphore
 * fail (as pthread_mutex_init with EAGAIN, sem_init with ENOSPC). */
void rze_fault_fail_lock_inits(int n);

/* 1 when this initialisation is to fail (consumes one count). */
int rze_fault_lock_init_fails(void);

/* The next n OS thread starts of the pool fail with EAGAIN. */
void rze_fault_fail_thread_starts(int n);
int rze_fault_thread_start_fails(void);

#ifdef __cplusplus
}
#endif

#endif
