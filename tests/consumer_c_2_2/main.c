/* SPDX-License-Identifier: MIT */
/* A C program of the 2.2 interface: the run checks the encoding of its own
 * input, and says what it refused; reflow_record takes a whole record with
 * its options and answers with a result. */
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

/* Prints what reflow_record makes of record as sgfreflow-files takes it:
 * the tidy record and a line feed, or the result's name and words. */
static void print_record(const char* record, const char* limit)
{
    static ReflowState state;
    ReflowOutput output = {put, stdout};
    ReflowRecordOptions options;
    ReflowResult result;
    reflow_record_defaults(&options);
    options.limit = reflow_parse_limit(limit);
    options.keep_final_line_feed = true;
    options.records_only = true;
    /* Only a tidied record is wanted: the check comes first, with no output. */
    output.write = NULL;
    result = reflow_record(&state, (const unsigned char*)record, strlen(record), &options, output);
    if (result == REFLOW_RESULT_TIDIED) {
        output.write = put;
        result =
            reflow_record(&state, (const unsigned char*)record, strlen(record), &options, output);
    }
    if (result != REFLOW_RESULT_TIDIED) {
        printf("%s: %s\n", reflow_result_name(result),
               result == REFLOW_RESULT_UNCHANGED ? "-" : reflow_result_message(result, &state));
    }
}

int main(void)
{
    const char* record = "(;GM[1]FF[4]SZ[19] ;B[pd] ;W[dp]C[Nice move here and there])";
    print_tidy(record, strlen(record), 20);
    print_tidy(record, strlen(record), 0);
    print_tidy("\xFF\xFE(\0;\0", 6, 20); /* UTF-16LE, with its byte-order mark */
    print_tidy("(;C[cut short", 13, SGFREFLOW_DEFAULT_LIMIT);
    print_record("(;GM[1] ;B[pd])\n", "20abc");
    print_record("(;GM[1];B[pd])\n", "20");
    print_record("Game 1: (;B[pd])", "20");
    print_record("(;B[pd])", "0");
    printf("sgfreflow %s, built against %s\n", reflow_version(), SGFREFLOW_VERSION_STRING);
    return 0;
}
