/* SPDX-License-Identifier: MIT */
/* The C library that the engine needs in the WebAssembly build: memcpy,
 * memmove, memset, memcmp and strcmp. Compiled with -fno-builtin, so that the compiler does
 * not turn these loops back into calls of themselves. */
#include <stddef.h>

void* memcpy(void* dst, const void* src, size_t size)
{
    unsigned char* d = dst;
    const unsigned char* s = src;
    while (size-- > 0) {
        *d++ = *s++;
    }
    return dst;
}

void* memmove(void* dst, const void* src, size_t size)
{
    unsigned char* d = dst;
    const unsigned char* s = src;
    if (d < s) {
        while (size-- > 0) {
            *d++ = *s++;
        }
    } else {
        while (size-- > 0) {
            d[size] = s[size];
        }
    }
    return dst;
}

void* memset(void* dst, int c, size_t size)
{
    unsigned char* d = dst;
    while (size-- > 0) {
        *d++ = (unsigned char)c;
    }
    return dst;
}

int memcmp(const void* a, const void* b, size_t size)
{
    const unsigned char* x = a;
    const unsigned char* y = b;
    for (; size > 0; size--, x++, y++) {
        if (*x != *y) {
            return *x < *y ? -1 : 1;
        }
    }
    return 0;
}

int strcmp(const char* a, const char* b)
{
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    while (*x != 0 && *x == *y) {
        x++;
        y++;
    }
    return *x < *y ? -1 : *x > *y ? 1 : 0;
}
