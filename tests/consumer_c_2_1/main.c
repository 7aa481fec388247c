/* SPDX-License-Identifier: MIT */
/* A C program of the 2.1 interface: the run checks the encoding of its own
 * input, and says what it refused. */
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
    ReflowOutput output = {put, stdout};
    if (!reflow_valid_limit(limit)) {
        printf("Invalid limit\n");
        return;
    }
    reflow_start(&state, (int16_t)limit, output);
    /* A refused run writes nothing. */
    if (reflow_chars(&state, (const unsigned char*)record, size) == REFLOW_REFUSED ||
        reflow_finish(&state) == REFLOW_REFUSED) {
        printf("%s\n", reflow_refused_message(&state));
        return;
    }
    fputs(reflow_ended_in_value(&state) ? " (cut inside a value)\n" : "\n", stdout);
}

int main(void)
{
    const char* record = "(;GM[1]FF[4]SZ[19] ;B[pd] ;W[dp]C[Nice move here and there])";
    print_tidy(record, strlen(record), 20);
    print_tidy(record, strlen(record), 0);
    print_tidy("\xFF\xFE(\0;\0", 6, 20); /* UTF-16LE, with its byte-order mark */
    print_tidy("(;C[cut short", 13, SGFREFLOW_DEFAULT_LIMIT);
    printf("sgfreflow %s, built against %s\n", reflow_version(), SGFREFLOW_VERSION_STRING);
    return 0;
}
