/* The public headers compile as C11 on their own, and a C caller can use
 * the object model; called from the C++ test below. */
#include "rz/rzutils.h"

int rzutils_c_caller(void) {
    _Alignas(16) unsigned char memory[2048];
    RZ_Alloc* a = RZ_Alloc_Create(memory, (int)sizeof memory);
    if (a == 0) {
        return -1;
    }
    RZ_Stack* stack = RZ_Stack_Create(a);
    int pushed = stack->push(stack, "abc", 3);
    char out[4] = {0};
    int popped = stack->pop(stack, out, (int)sizeof out);
    RZ_Stack_Free(&stack);
    RZ_TermTbl tbl;
    (void)tbl;
    return pushed == 0 && popped == 3 && out[2] == 'c' && a->usage(a) == 0 ? 0 : -2;
}
