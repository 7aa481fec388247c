/* SPDX-License-Identifier: MIT */
/* The C consumer test's program as written against 2.0, which must build unchanged. */
#include <sgfreflow/reflow.h>

#include <stdio.h>
#include <string.h>

/* The engine's output: writes each piece to the stream in context. */
static void put(void* context, const unsigned char* data, size_t size)
{
    fwrite(data, 1, size, (FILE*)context);
}

/* Prints record reflowed at limit and a line feed, or why it is refused. */
static void print_tidy(const char* record, size_t size, long limit)
{
    static ReflowState state; /* about 96 KiB: static, not on the stack */
    const unsigned char* data = (const unsigned char*)record;
    const char* refused = reflow_refused_encoding(data, size, true);
    if (!reflow_valid_limit(limit)) {
        printf("Invalid limit\n");
    } else if (refused != NULL) {
        printf("Unsupported encoding: %s\n", refused);
    } else {
        ReflowOutput output = {put, stdout};
        reflow_start(&state, (int16_t)limit, output);
        reflow_chars(&state, data, size);
        reflow_finish(&state);
        printf("\n");
    }
}

int main(void)
{
    const char* record = "(;GM[1]FF[4]SZ[19] ;B[pd] ;W[dp]C[Nice move here and there])";
    print_tidy(record, strlen(record), 20);
    print_tidy(record, strlen(record), 0);
    print_tidy("\xFF\xFE(\0;\0", 6, 20); /* UTF-16LE, with its byte-order mark */
    return 0;
}
