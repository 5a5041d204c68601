/*
 * What the C runtime would define for a program of the platform compiler's ABI, for the
 * consumer check's programs that are built without one (Debian has none for that ABI): the
 * symbol the compiler refers to from every object that uses floating point, the copy it calls
 * for a structure passed by value, and the stack probe it calls for a frame of more than a
 * page, such as the 4096-byte text of a failed comparison.
 */
#include <stddef.h>

int _fltused;

void* memcpy(void* to, const void* from, size_t n);

void* memcpy(void* to, const void* from, size_t n) {
    unsigned char* t = (unsigned char*)to;
    const unsigned char* f = (const unsigned char*)from;
    while (n-- > 0) *t++ = *f++;
    return to;
}

/* __chkstk gets the frame's size in eax: it touches each page of the new frame from the top
 * down, so that the stack's guard page grows the stack one page at a time, then moves esp down
 * by the size and returns with ecx and eax as they were. */
__asm__(
    ".text\n"
    ".globl __chkstk\n"
    "__chkstk:\n"
    "    pushl %ecx\n"
    "    leal 8(%esp), %ecx\n" /* esp as it was before the call */
    "    cmpl $0x1000, %eax\n"
    "    jb 2f\n"
    "1:  subl $0x1000, %ecx\n"
    "    testl %ecx, (%ecx)\n"
    "    subl $0x1000, %eax\n"
    "    cmpl $0x1000, %eax\n"
    "    ja 1b\n"
    "2:  subl %eax, %ecx\n"
    "    testl %ecx, (%ecx)\n"
    "    leal 4(%esp), %eax\n"  /* where the return address is */
    "    movl %ecx, %esp\n"     /* the new top */
    "    movl -4(%eax), %ecx\n" /* ecx as it was */
    "    pushl (%eax)\n"        /* the return address, on the new top */
    "    subl %esp, %eax\n"     /* eax as it was: the size */
    "    ret\n");
