/* SPDX-License-Identifier: MIT */
/* sgfreflow._reflow: the reflow engine for Python, over its C header.
 *
 * reflow() and tidy_record() run the library's whole-record call on a
 * record, reflow() with the program's rules and tidy_record() with the
 * options of the call; Reflower runs the engine on a record that comes in
 * pieces. Each refusal raises its own exception with the library's message,
 * and other threads run while the engine works on a buffer of
 * REFLOW_RELEASE_SIZE bytes or more (the buffer is held by the call
 * meanwhile, so it cannot change under the engine). A str is taken and
 * given as UTF-8. parse_limit() is the library's conversion of the
 * programs' limit argument, and _result_message() and _result_status() the
 * words and exit statuses of its results, for python -m sgfreflow.
 *
 * CPython's full C API, not the limited one: reflow() has the engine write
 * straight into the bytes object it returns and cuts that to size at the
 * end, which the limited API has no call for (it would cost a copy of the
 * output), and the limited API has the buffer protocol only from 3.11 on. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <limits.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <sgfreflow/reflow.h>

#if PY_VERSION_HEX < 0x030900A4
#define Py_SET_SIZE(object, size) (Py_SIZE(object) = (size))
#endif

/* Inputs at least this long are reflowed with the GIL released. Below it
 * the engine's work is short beside the handing over of the GIL between
 * threads that all want it back at once, and 4 threads reflowing short
 * records gave fewer records per second with the GIL released than with it
 * held (python/bench/threads.py). */
#define REFLOW_RELEASE_SIZE ((Py_ssize_t)16384)

/* The exceptions of the refusals, made at import: sgfreflow.UnsupportedEncoding,
 * NotAGameRecord, CutShort and InternalError. */
static PyObject* unsupported_encoding;
static PyObject* not_a_game_record;
static PyObject* cut_short;
static PyObject* internal_error;

/* ---- Results ---- */

/* What the library made of a record. */
typedef struct Outcome {
    ReflowResult result;
    const char* message;  /* the library's, NULL for TIDIED and UNCHANGED */
    const char* encoding; /* the name of a refused encoding, else NULL */
} Outcome;

/* Return the outcome of result, for the run in state (NULL: none). */
static Outcome outcome_of(ReflowResult result, const ReflowState* state)
{
    Outcome outcome = {result, reflow_result_message(result, state),
                       result == REFLOW_RESULT_REFUSED_ENCODING && state != NULL
                           ? reflow_refused_name(state)
                           : NULL};
    return outcome;
}

/* Return whether outcome hands over a record (TIDIED or UNCHANGED). */
static bool outcome_taken(Outcome outcome)
{
    return outcome.result == REFLOW_RESULT_TIDIED || outcome.result == REFLOW_RESULT_UNCHANGED;
}

/* Return the exception class that a refusal raises (borrowed). */
static PyObject* exception_of(ReflowResult result)
{
    switch (result) {
    case REFLOW_RESULT_INVALID_LIMIT:
        return PyExc_ValueError;
    case REFLOW_RESULT_REFUSED_ENCODING:
        return unsupported_encoding;
    case REFLOW_RESULT_NOT_A_RECORD:
        return not_a_game_record;
    case REFLOW_RESULT_CUT_SHORT:
        return cut_short;
    case REFLOW_RESULT_FAULTY:
        return internal_error;
    default:
        /* Options that this file fills in are never refused. */
        return PyExc_SystemError;
    }
}

/* Raises the exception of outcome, a refusal, with the library's message
 * and, for a refused encoding, its name as the attribute encoding. Return
 * NULL. */
static PyObject* raise_outcome(Outcome outcome)
{
    PyObject* type = exception_of(outcome.result);
    const char* words = outcome.message != NULL ? outcome.message : "unknown result";
    PyObject* message = PyUnicode_FromString(words);
    PyObject* error = message != NULL ? PyObject_CallFunctionObjArgs(type, message, NULL) : NULL;
    PyObject* encoding = outcome.encoding != NULL ? PyUnicode_FromString(outcome.encoding) : NULL;
    if (error != NULL &&
        (outcome.encoding == NULL ||
         (encoding != NULL && PyObject_SetAttrString(error, "encoding", encoding) == 0))) {
        PyErr_SetObject(type, error);
    }
    Py_XDECREF(message);
    Py_XDECREF(error);
    Py_XDECREF(encoding);
    return NULL;
}

/* ---- Checks ---- */

/* Sets *limit from the Python object limit (79 when it is NULL); an
 * integer beyond a C long is taken as the end of the range on its side,
 * which no line limit reaches. Return 0, or -1 with TypeError for an
 * object that is not an integer (a bool is none, though Python makes it
 * one). */
static int limit_of(PyObject* object, long* limit)
{
    if (object == NULL) {
        *limit = SGFREFLOW_DEFAULT_LIMIT;
        return 0;
    }
    if (PyBool_Check(object) || !PyIndex_Check(object)) {
        PyErr_Format(PyExc_TypeError, "limit must be an integer, not %.200s",
                     Py_TYPE(object)->tp_name);
        return -1;
    }
    PyObject* index = PyNumber_Index(object);
    if (index == NULL) {
        return -1;
    }
    int overflow = 0;
    long value = PyLong_AsLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    if (value == -1 && PyErr_Occurred()) {
        return -1;
    }
    *limit = overflow > 0 ? LONG_MAX : overflow < 0 ? LONG_MIN : value;
    return 0;
}

/* Sets *limit, a line limit, from the Python object limit as limit_of
 * does. Return 0, or -1 with TypeError as limit_of raises it and the
 * library's ValueError "Invalid limit" for an integer that is not a line
 * limit. */
static int line_limit_of(PyObject* object, int16_t* limit)
{
    long value = 0;
    if (limit_of(object, &value) != 0) {
        return -1;
    }
    if (!reflow_valid_limit(value)) {
        raise_outcome(outcome_of(REFLOW_RESULT_INVALID_LIMIT, NULL));
        return -1;
    }
    *limit = (int16_t)value;
    return 0;
}

/* ---- Output ---- */

/* Where the engine's output goes during one call: the buffer of a bytes
 * object made for it, or memory of its own (PyMem_Raw) that grows as
 * needed; both are written without the GIL. Output that outgrows a bytes
 * object's buffer moves to memory of its own. */
typedef struct Sink {
    char* data;      /* the output so far */
    size_t size;     /* bytes in data */
    size_t capacity; /* bytes data has room for */
    bool own;        /* data is PyMem_Raw memory of the sink's own */
    bool failed;     /* out of memory */
} Sink;

/* Makes sure that sink has room for capacity bytes, in memory of its own
 * once it has to grow. Return false, with sink->failed set, when out of
 * memory. */
static bool sink_reserve(Sink* sink, size_t capacity)
{
    if (capacity <= sink->capacity) {
        return true;
    }
    char* grown = NULL;
    if (capacity <= (size_t)PY_SSIZE_T_MAX) {
        grown = (char*)PyMem_RawRealloc(sink->own ? sink->data : NULL, capacity);
    }
    if (grown == NULL) {
        sink->failed = true;
        return false;
    }
    if (!sink->own && sink->size > 0) {
        memcpy(grown, sink->data, sink->size);
    }
    sink->data = grown;
    sink->capacity = capacity;
    sink->own = true;
    return true;
}

/* The engine's output: appends the piece to the Sink in context. */
static void sink_write(void* context, const unsigned char* data, size_t size)
{
    Sink* sink = (Sink*)context;
    if (sink->failed) {
        return;
    }
    if (size > sink->capacity - sink->size) {
        size_t capacity = sink->capacity < 4096 ? 4096 : sink->capacity;
        while (capacity - sink->size < size) {
            if (capacity > (size_t)PY_SSIZE_T_MAX / 2) {
                sink->failed = true;
                return;
            }
            capacity *= 2;
        }
        if (!sink_reserve(sink, capacity)) {
            return;
        }
    }
    memcpy(sink->data + sink->size, data, size);
    sink->size += size;
}

/* Runs the library's whole-record call with options over data into sink,
 * with the GIL released when the input is long, and sets *outcome to what
 * it made of the record. Return false when out of memory. */
static bool run_engine(const unsigned char* data, Py_ssize_t size,
                       const ReflowRecordOptions* options, Sink* sink, Outcome* outcome)
{
    PyThreadState* thread = size >= REFLOW_RELEASE_SIZE ? PyEval_SaveThread() : NULL;
    ReflowState* state = (ReflowState*)PyMem_RawMalloc(sizeof(ReflowState));
    if (state != NULL) {
        ReflowOutput output = {sink_write, sink};
        *outcome = outcome_of(reflow_record(state, data, (size_t)size, options, output), state);
    } else {
        sink->failed = true;
    }
    PyMem_RawFree(state);
    if (thread != NULL) {
        PyEval_RestoreThread(thread);
    }
    return !sink->failed;
}

/* ---- reflow() and tidy_record() ---- */

/* Return the options of reflow() at limit: the program's rules, without
 * the second reading, which verify() offers apart. */
static ReflowRecordOptions reflow_options(int16_t limit)
{
    ReflowRecordOptions options;
    reflow_record_defaults(&options);
    options.limit = limit;
    options.verify = false;
    return options;
}

/* The room made for the output of size input bytes: enough for most
 * records (all the input kept, and a line feed for every eighth byte);
 * more moves the output to memory of its own. */
static size_t output_room(Py_ssize_t size)
{
    return (size_t)size + (size_t)size / 8 + 64;
}

/* reflow() on a str: its UTF-8 in, the output decoded from UTF-8. */
static PyObject* reflow_str(PyObject* text, const ReflowRecordOptions* options)
{
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data == NULL) {
        return NULL;
    }
    /* UTF-8 never holds the bytes of a refused encoding's mark (0xFE and
     * 0xFF), so a str is never refused. */
    Sink sink = {NULL, 0, 0, true, false};
    Outcome outcome = {REFLOW_RESULT_TIDIED, NULL, NULL};
    PyObject* result = NULL;
    if (!sink_reserve(&sink, output_room(size)) ||
        !run_engine((const unsigned char*)data, size, options, &sink, &outcome)) {
        PyErr_NoMemory();
    } else {
        result = PyUnicode_DecodeUTF8(sink.data, (Py_ssize_t)sink.size, "strict");
    }
    PyMem_RawFree(sink.data);
    return result;
}

/* Return the bytes object made with room for the output of sink, cut to
 * the output's size. While little of the room is left over, the object is
 * only marked shorter and keeps its whole allocation: freed at the size it
 * was given, the memory serves the next long record again, where an
 * allocation shrunk to the output would be too small for the next room,
 * which would then be new memory, faulted in page by page, on every call. */
static PyObject* cut_to_output(PyObject* result, const Sink* sink)
{
    Py_ssize_t room = PyBytes_GET_SIZE(result);
    Py_ssize_t size = (Py_ssize_t)sink->size;
    if (room - size > room / 8) {
        _PyBytes_Resize(&result, size);
    } else if (size < room) {
        Py_SET_SIZE(result, size);
        PyBytes_AS_STRING(result)[size] = '\0';
    }
    return result;
}

/* reflow() and tidy_record() on a bytes-like object, with options: bytes
 * out, written by the engine straight into the bytes object unless the
 * output outgrows its room; a bytes object that comes out unchanged is
 * itself the result. */
static PyObject* reflow_buffer(PyObject* object, const ReflowRecordOptions* options)
{
    Py_buffer view;
    if (PyObject_GetBuffer(object, &view, PyBUF_SIMPLE) != 0) {
        return NULL;
    }
    const unsigned char* data = (const unsigned char*)view.buf;
    PyObject* result = NULL;
    if (view.len > PY_SSIZE_T_MAX / 2) {
        PyErr_NoMemory();
    } else {
        result = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)output_room(view.len));
    }
    if (result != NULL) {
        Sink sink = {PyBytes_AS_STRING(result), 0, (size_t)PyBytes_GET_SIZE(result), false, false};
        Outcome outcome = {REFLOW_RESULT_TIDIED, NULL, NULL};
        if (!run_engine(data, view.len, options, &sink, &outcome)) {
            Py_CLEAR(result);
            PyErr_NoMemory();
        } else if (!outcome_taken(outcome)) {
            Py_CLEAR(result);
            raise_outcome(outcome);
        } else if (outcome.result == REFLOW_RESULT_UNCHANGED && PyBytes_CheckExact(object)) {
            Py_INCREF(object);
            Py_SETREF(result, object);
        } else if (sink.own) {
            Py_SETREF(result, PyBytes_FromStringAndSize(sink.data, (Py_ssize_t)sink.size));
        } else {
            result = cut_to_output(result, &sink);
        }
        if (sink.own) {
            PyMem_RawFree(sink.data);
        }
    }
    PyBuffer_Release(&view);
    return result;
}

PyDoc_STRVAR(reflow_doc,
             "reflow(data, limit=79)\n"
             "--\n"
             "\n"
             "Return the record data tidied: the white space outside values dropped\n"
             "and the lines broken anew at limit, exactly as the sgfreflow program\n"
             "writes it.\n"
             "\n"
             "data is bytes, a bytearray, a memoryview or any other bytes-like object,\n"
             "and the result is bytes; or data is a str, which is encoded as UTF-8,\n"
             "and the result is a str, decoded from UTF-8 (the output of UTF-8 input\n"
             "is always UTF-8, since only line feeds are added, between characters).\n"
             "limit is an integer from -32768 to 32767 other than 0.\n"
             "\n"
             "Raises ValueError('Invalid limit') for any other limit, TypeError for a\n"
             "limit that is not an integer or data of another type, and\n"
             "UnsupportedEncoding when the record begins with the byte-order mark of\n"
             "UTF-16 or UTF-32. Other threads run while a long record is reflowed.");

static PyObject* reflow_function(PyObject* module, PyObject* args, PyObject* kwargs)
{
    (void)module;
    static char* keywords[] = {"data", "limit", NULL};
    PyObject* data = NULL;
    PyObject* limit_object = NULL;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:reflow", keywords, &data, &limit_object)) {
        return NULL;
    }
    int16_t limit = 0;
    if (line_limit_of(limit_object, &limit) != 0) {
        return NULL;
    }
    ReflowRecordOptions options = reflow_options(limit);
    if (PyUnicode_Check(data)) {
        return reflow_str(data, &options);
    }
    if (!PyObject_CheckBuffer(data)) {
        PyErr_Format(PyExc_TypeError, "reflow() takes a bytes-like object or str, not %.200s",
                     Py_TYPE(data)->tp_name);
        return NULL;
    }
    return reflow_buffer(data, &options);
}

PyDoc_STRVAR(tidy_record_doc,
             "tidy_record(data, limit=79, *, keep_final_line_feed=False, records_only=False)\n"
             "--\n"
             "\n"
             "Return the whole record data tidied as reflow() tidies it, after the\n"
             "library's checks of a record, and its tidy bytes read again apart from\n"
             "the engine (as verify() reads them) before they are returned. data is a\n"
             "bytes-like object and the result bytes: data itself, as bytes, when it\n"
             "is tidy already. keep_final_line_feed: a record that ends with a line\n"
             "feed keeps one, as an editor saves it. records_only: refuse what is no\n"
             "game record (\"(\" first, after a UTF-8 byte-order mark and white space)\n"
             "and a record cut short inside a value.\n"
             "\n"
             "Raises, each with the library's message: ValueError('Invalid limit')\n"
             "for a limit that is not from -32768 to 32767 or is 0, UnsupportedEncoding\n"
             "for a record in UTF-16 or UTF-32, NotAGameRecord and CutShort (with\n"
             "records_only), and InternalError when the tidy bytes fail their second\n"
             "reading; TypeError for a limit or data of the wrong type. Other threads\n"
             "run while a long record is tidied.");

static PyObject* tidy_record_function(PyObject* module, PyObject* args, PyObject* kwargs)
{
    (void)module;
    static char* keywords[] = {"data", "limit", "keep_final_line_feed", "records_only", NULL};
    PyObject* data = NULL;
    PyObject* limit_object = NULL;
    int keep_final_line_feed = 0;
    int records_only = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O$pp:tidy_record", keywords, &data,
                                     &limit_object, &keep_final_line_feed, &records_only)) {
        return NULL;
    }
    ReflowRecordOptions options;
    reflow_record_defaults(&options);
    if (limit_of(limit_object, &options.limit) != 0) {
        return NULL;
    }
    if (!PyObject_CheckBuffer(data)) {
        PyErr_Format(PyExc_TypeError, "tidy_record() takes a bytes-like object, not %.200s",
                     Py_TYPE(data)->tp_name);
        return NULL;
    }
    options.keep_final_line_feed = keep_final_line_feed != 0;
    options.records_only = records_only != 0;
    return reflow_buffer(data, &options);
}

/* ---- refused_encoding() ---- */

PyDoc_STRVAR(refused_encoding_doc,
             "refused_encoding(data)\n"
             "--\n"
             "\n"
             "Return the name of the encoding for which reflow() would refuse the\n"
             "whole record data ('UTF-16LE', 'UTF-16BE', 'UTF-32LE' or 'UTF-32BE'),\n"
             "or None when reflow() takes it. data is what reflow() takes: a\n"
             "bytes-like object, or a str, which is never refused. Only the first\n"
             "bytes of data are looked at.");

static PyObject* refused_encoding_function(PyObject* module, PyObject* data)
{
    (void)module;
    if (PyUnicode_Check(data)) {
        Py_RETURN_NONE;
    }
    if (!PyObject_CheckBuffer(data)) {
        PyErr_Format(PyExc_TypeError,
                     "refused_encoding() takes a bytes-like object or str, not %.200s",
                     Py_TYPE(data)->tp_name);
        return NULL;
    }
    Py_buffer view;
    if (PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) != 0) {
        return NULL;
    }
    const char* name =
        reflow_refused_encoding((const unsigned char*)view.buf, (size_t)view.len, true);
    PyBuffer_Release(&view);
    if (name == NULL) {
        Py_RETURN_NONE;
    }
    return PyUnicode_FromString(name);
}

/* ---- verify() ---- */

PyDoc_STRVAR(verify_doc, "verify(data, tidied)\n"
                         "--\n"
                         "\n"
                         "Return whether tidied is a tidy form of the record data: data with the\n"
                         "white space outside values removed and line feeds added only where a\n"
                         "line may break, every other byte kept, in order; reflow(data, limit)\n"
                         "passes at any limit. A second reading of the record written apart\n"
                         "from the engine, to run before replacing a record with its tidy form.\n"
                         "data and tidied are both bytes-like objects, or both str (taken as\n"
                         "UTF-8). A record in a refused encoding has no tidy form: False.");

/* The bytes of a str (as UTF-8) or of a bytes-like object, held until
 * bytes_release. */
typedef struct Bytes {
    Py_buffer view;   /* the buffer, when held */
    const char* data; /* the first byte */
    Py_ssize_t size;  /* the number of bytes */
    bool held;        /* view must be released */
} Bytes;

/* Takes the bytes of object, a str or a bytes-like object. Return 0, or -1
 * with the exception raised. */
static int bytes_of(PyObject* object, Bytes* bytes)
{
    bytes->held = false;
    if (PyUnicode_Check(object)) {
        bytes->data = PyUnicode_AsUTF8AndSize(object, &bytes->size);
        return bytes->data != NULL ? 0 : -1;
    }
    if (PyObject_GetBuffer(object, &bytes->view, PyBUF_SIMPLE) != 0) {
        return -1;
    }
    bytes->held = true;
    bytes->data = (const char*)bytes->view.buf;
    bytes->size = bytes->view.len;
    return 0;
}

static void bytes_release(Bytes* bytes)
{
    if (bytes->held) {
        PyBuffer_Release(&bytes->view);
    }
}

static PyObject* verify_function(PyObject* module, PyObject* args, PyObject* kwargs)
{
    (void)module;
    static char* keywords[] = {"data", "tidied", NULL};
    PyObject* data = NULL;
    PyObject* tidied = NULL;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO:verify", keywords, &data, &tidied)) {
        return NULL;
    }
    bool text = PyUnicode_Check(data);
    if (text != (bool)PyUnicode_Check(tidied) ||
        (!text && (!PyObject_CheckBuffer(data) || !PyObject_CheckBuffer(tidied)))) {
        PyErr_Format(PyExc_TypeError,
                     "verify() takes two bytes-like objects or two str, not %.200s and %.200s",
                     Py_TYPE(data)->tp_name, Py_TYPE(tidied)->tp_name);
        return NULL;
    }
    Bytes input;
    Bytes output;
    if (bytes_of(data, &input) != 0) {
        return NULL;
    }
    if (bytes_of(tidied, &output) != 0) {
        bytes_release(&input);
        return NULL;
    }
    PyThreadState* thread = input.size >= REFLOW_RELEASE_SIZE ? PyEval_SaveThread() : NULL;
    bool tidy = reflow_verify((const unsigned char*)input.data, (size_t)input.size,
                              (const unsigned char*)output.data, (size_t)output.size);
    if (thread != NULL) {
        PyEval_RestoreThread(thread);
    }
    bytes_release(&input);
    bytes_release(&output);
    return PyBool_FromLong(tidy);
}

/* ---- Reflower ---- */

/* What a Reflower is fed: nothing yet, bytes-like objects, or str. */
typedef enum Fed { FED_NOTHING, FED_BYTES, FED_TEXT } Fed;

typedef struct Reflower {
    PyObject base;
    ReflowState* state; /* the engine's run */
    Sink sink;          /* output of the call under way */
    Fed fed;            /* what it takes and gives */
    /* Fed str: the first bytes of a character that the last output cut,
     * given with the next. */
    unsigned char cut[4];
    size_t cut_size;
    bool busy; /* a call runs without the GIL */
} Reflower;

static PyObject* reflower_new(PyTypeObject* type, PyObject* args, PyObject* kwargs)
{
    static char* keywords[] = {"limit", NULL};
    PyObject* limit_object = NULL;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:Reflower", keywords, &limit_object)) {
        return NULL;
    }
    int16_t limit = 0;
    if (line_limit_of(limit_object, &limit) != 0) {
        return NULL;
    }
    Reflower* self = (Reflower*)type->tp_alloc(type, 0);
    if (self == NULL) {
        return NULL;
    }
    self->state = (ReflowState*)PyMem_RawMalloc(sizeof(ReflowState));
    if (self->state == NULL) {
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    self->sink = (Sink){NULL, 0, 0, true, false};
    reflow_start(self->state, limit, (ReflowOutput){sink_write, &self->sink});
    self->fed = FED_NOTHING;
    self->cut_size = 0;
    self->busy = false;
    return (PyObject*)self;
}

static void reflower_dealloc(Reflower* self)
{
    PyMem_RawFree(self->state);
    PyMem_RawFree(self->sink.data);
    Py_TYPE(self)->tp_free((PyObject*)self);
}

/* Return 0 when self may take a call now, or -1 with RuntimeError. (A
 * run that has refused or finished refuses the call itself.) */
static int reflower_check(Reflower* self)
{
    if (self->busy) {
        PyErr_SetString(PyExc_RuntimeError, "the Reflower is in use by another thread");
        return -1;
    }
    return 0;
}

/* Return how many bytes at the end of data (size bytes) begin a character
 * of UTF-8 that they do not finish: 0 to 3. */
static size_t cut_at_end(const unsigned char* data, size_t size)
{
    for (size_t back = 1; back <= 3 && back <= size; back++) {
        unsigned char c = data[size - back];
        if ((c & 0xC0) != 0x80) {
            size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            return length > back ? back : 0;
        }
    }
    return 0;
}

/* Return the output in self's sink as a str, decoded from UTF-8 but for
 * the first bytes of a character that it cuts at its end, which are kept in
 * self->cut, to go in front of the next output. The output of UTF-8 is
 * UTF-8, so at the finish nothing is cut. */
static PyObject* reflower_text(Reflower* self, bool finish)
{
    const unsigned char* data = (const unsigned char*)self->sink.data;
    size_t size = self->sink.size;
    size_t cut = finish ? 0 : cut_at_end(data, size);
    PyObject* text = PyUnicode_DecodeUTF8((const char*)data, (Py_ssize_t)(size - cut), "strict");
    if (text != NULL && cut > 0) {
        memcpy(self->cut, data + size - cut, cut);
        self->cut_size = cut;
    }
    return text;
}

/* Hands data to the engine (with the GIL released when it is long), then
 * the rest of the run when finish is set, and returns the output, as a str
 * when self is fed str, else as bytes; raises UnsupportedEncoding once the
 * run refuses the input, and ValueError once it has finished. */
static PyObject* reflower_run(Reflower* self, const unsigned char* data, size_t size, bool finish)
{
    PyThreadState* thread = NULL;
    if (size >= (size_t)REFLOW_RELEASE_SIZE) {
        self->busy = true;
        thread = PyEval_SaveThread();
    }
    ReflowStatus status = reflow_chars(self->state, data, size);
    if (finish && status == REFLOW_OK) {
        status = reflow_finish(self->state);
    }
    if (thread != NULL) {
        PyEval_RestoreThread(thread);
        self->busy = false;
    }
    PyObject* result = NULL;
    if (status == REFLOW_REFUSED) {
        raise_outcome(outcome_of(REFLOW_RESULT_REFUSED_ENCODING, self->state));
    } else if (status == REFLOW_FINISHED) {
        PyErr_SetString(PyExc_ValueError, "the Reflower is finished");
    } else if (self->sink.failed) {
        PyErr_NoMemory();
    } else if (self->fed == FED_TEXT) {
        result = reflower_text(self, finish);
    } else {
        result = PyBytes_FromStringAndSize(self->sink.data, (Py_ssize_t)self->sink.size);
    }
    return result;
}

/* feed() and finish(): data (NULL for none) to the engine, the output so
 * far out. */
static PyObject* reflower_take(Reflower* self, const unsigned char* data, size_t size, bool finish)
{
    if (reflower_check(self) != 0) {
        return NULL;
    }
    self->sink.size = 0;
    self->sink.failed = false;
    sink_write(&self->sink, self->cut, self->cut_size);
    self->cut_size = 0;
    PyObject* result = reflower_run(self, data, size, finish);
    /* A large output's memory is not kept between calls. */
    if (self->sink.capacity > ((size_t)1 << 20)) {
        PyMem_RawFree(self->sink.data);
        self->sink.data = NULL;
        self->sink.capacity = 0;
    }
    return result;
}

PyDoc_STRVAR(reflower_feed_doc,
             "feed(data)\n"
             "--\n"
             "\n"
             "Take the next piece of the record and return every line finished so\n"
             "far that was not returned before (possibly nothing). data is a\n"
             "bytes-like object, and the result bytes; or data is a str, encoded as\n"
             "UTF-8, and the result a str, with a character that the output cuts\n"
             "given whole with the next result. A Reflower takes one kind or the\n"
             "other. Raises UnsupportedEncoding as soon as the first bytes show a\n"
             "refused encoding, and on every call after that.");

/* Takes what self is fed now, which must be what it was fed before. Return
 * 0, or -1 with TypeError. */
static int reflower_take_kind(Reflower* self, Fed fed)
{
    if (self->fed != FED_NOTHING && self->fed != fed) {
        PyErr_SetString(PyExc_TypeError,
                        "a Reflower takes either str or bytes-like objects, not both");
        return -1;
    }
    self->fed = fed;
    return 0;
}

static PyObject* reflower_feed(Reflower* self, PyObject* object)
{
    bool text = PyUnicode_Check(object);
    if (!text && !PyObject_CheckBuffer(object)) {
        PyErr_Format(PyExc_TypeError, "feed() takes a bytes-like object or str, not %.200s",
                     Py_TYPE(object)->tp_name);
        return NULL;
    }
    if (reflower_check(self) != 0 || reflower_take_kind(self, text ? FED_TEXT : FED_BYTES) != 0) {
        return NULL;
    }
    if (text) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(object, &size);
        if (data == NULL) {
            return NULL;
        }
        return reflower_take(self, (const unsigned char*)data, (size_t)size, false);
    }
    Py_buffer view;
    if (PyObject_GetBuffer(object, &view, PyBUF_SIMPLE) != 0) {
        return NULL;
    }
    PyObject* result = reflower_take(self, (const unsigned char*)view.buf, (size_t)view.len, false);
    PyBuffer_Release(&view);
    return result;
}

PyDoc_STRVAR(reflower_finish_doc,
             "finish()\n"
             "--\n"
             "\n"
             "End the record: return the rest of the output, with no final line\n"
             "feed, as a str when the Reflower was fed str, else as bytes. A later\n"
             "call raises ValueError. Raises UnsupportedEncoding when the whole\n"
             "record is in a refused encoding.");

static PyObject* reflower_finish(Reflower* self, PyObject* unused)
{
    (void)unused;
    return reflower_take(self, NULL, 0, true);
}

static PyMethodDef reflower_methods[] = {
    {"feed", (PyCFunction)reflower_feed, METH_O, reflower_feed_doc},
    {"finish", (PyCFunction)reflower_finish, METH_NOARGS, reflower_finish_doc},
    {NULL, NULL, 0, NULL},
};

PyDoc_STRVAR(reflower_doc, "Reflower(limit=79)\n"
                           "--\n"
                           "\n"
                           "A record reflowed piece by piece, for streams and large files: feed()\n"
                           "each piece in turn (bytes-like objects, or str), then finish(). What\n"
                           "they return, joined, is what reflow() gives for the whole record.\n"
                           "limit is checked as reflow() checks it. A Reflower is for one\n"
                           "record and one thread at a time; a call made while another thread's\n"
                           "call on it runs raises RuntimeError.");

/* Kept as written: clang-format takes the header's macro for part of the
 * line after it. */
/* clang-format off */
static PyTypeObject reflower_type = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "sgfreflow.Reflower",
    .tp_basicsize = sizeof(Reflower),
    .tp_dealloc = (destructor)reflower_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = reflower_doc,
    .tp_methods = reflower_methods,
    .tp_new = reflower_new,
};
/* clang-format on */

/* ---- Kernels ---- */

PyDoc_STRVAR(kernel_name_doc,
             "kernel_name()\n"
             "--\n"
             "\n"
             "Return the name of the engine's kernel in use: the fastest that this\n"
             "processor runs, such as 'avx2_bmi2', 'sse2' or 'portable'.");

static PyObject* kernel_name_function(PyObject* module, PyObject* unused)
{
    (void)module;
    (void)unused;
    return PyUnicode_FromString(reflow_kernel_name());
}

PyDoc_STRVAR(use_kernel_doc,
             "use_kernel(name)\n"
             "--\n"
             "\n"
             "Run the kernel of that name from now on, in every thread; return\n"
             "False, changing nothing, when this processor cannot run it. For tests\n"
             "and benchmarks.");

static PyObject* use_kernel_function(PyObject* module, PyObject* name)
{
    (void)module;
    const char* text = PyUnicode_AsUTF8(name);
    if (text == NULL) {
        return NULL;
    }
    return PyBool_FromLong(reflow_use_kernel(text));
}

/* ---- The command line ---- */

PyDoc_STRVAR(parse_limit_doc,
             "parse_limit(text)\n"
             "--\n"
             "\n"
             "Return the number that the sgfreflow program takes from its limit\n"
             "argument text (a str, taken as UTF-8, or bytes): leading white space, one\n"
             "sign, then the digits up to the first other character ('20abc' is 20,\n"
             "no digits 0; a number beyond the range stays beyond it). Whether it is\n"
             "a line limit is for reflow() and the others to say.");

static PyObject* parse_limit_function(PyObject* module, PyObject* text)
{
    (void)module;
    const char* data = NULL;
    if (PyUnicode_Check(text)) {
        data = PyUnicode_AsUTF8(text);
    } else if (PyBytes_Check(text)) {
        data = PyBytes_AS_STRING(text);
    } else {
        PyErr_Format(PyExc_TypeError, "parse_limit() takes a str or bytes, not %.200s",
                     Py_TYPE(text)->tp_name);
    }
    /* The conversion ends at a NUL byte as at any other that is no digit. */
    return data != NULL ? PyLong_FromLong(reflow_parse_limit(data)) : NULL;
}

/* Sets *result to the library's result of that name. Return 0, or -1 with
 * ValueError for a name that is none. */
static int result_named(PyObject* name, ReflowResult* result)
{
    const char* text = PyUnicode_AsUTF8(name);
    if (text == NULL) {
        return -1;
    }
    for (int index = 0; reflow_result_name((ReflowResult)index) != NULL; index++) {
        if (strcmp(reflow_result_name((ReflowResult)index), text) == 0) {
            *result = (ReflowResult)index;
            return 0;
        }
    }
    PyErr_Format(PyExc_ValueError, "no result is named %R", name);
    return -1;
}

PyDoc_STRVAR(result_message_doc,
             "_result_message(name)\n"
             "--\n"
             "\n"
             "Return the library's message of the result of that name ('Invalid\n"
             "limit' for 'invalid-limit', the words before the system's reason for\n"
             "'read-error'), or None for 'tidied' and 'unchanged'. For python -m\n"
             "sgfreflow.");

static PyObject* result_message_function(PyObject* module, PyObject* name)
{
    (void)module;
    ReflowResult result = REFLOW_RESULT_TIDIED;
    if (result_named(name, &result) != 0) {
        return NULL;
    }
    const char* message = reflow_result_message(result, NULL);
    if (message == NULL) {
        Py_RETURN_NONE;
    }
    return PyUnicode_FromString(message);
}

PyDoc_STRVAR(result_status_doc,
             "_result_status(name)\n"
             "--\n"
             "\n"
             "Return the exit status that the programs end with for the result of\n"
             "that name. For python -m sgfreflow.");

static PyObject* result_status_function(PyObject* module, PyObject* name)
{
    (void)module;
    ReflowResult result = REFLOW_RESULT_TIDIED;
    if (result_named(name, &result) != 0) {
        return NULL;
    }
    return PyLong_FromLong(reflow_result_status(result));
}

/* ---- The module ---- */

static PyMethodDef module_functions[] = {
    {"reflow", (PyCFunction)(void (*)(void))reflow_function, METH_VARARGS | METH_KEYWORDS,
     reflow_doc},
    {"refused_encoding", refused_encoding_function, METH_O, refused_encoding_doc},
    {"verify", (PyCFunction)(void (*)(void))verify_function, METH_VARARGS | METH_KEYWORDS,
     verify_doc},
    {"kernel_name", kernel_name_function, METH_NOARGS, kernel_name_doc},
    {"use_kernel", use_kernel_function, METH_O, use_kernel_doc},
    {"tidy_record", (PyCFunction)(void (*)(void))tidy_record_function, METH_VARARGS | METH_KEYWORDS,
     tidy_record_doc},
    {"parse_limit", parse_limit_function, METH_O, parse_limit_doc},
    {"_result_message", result_message_function, METH_O, result_message_doc},
    {"_result_status", result_status_function, METH_O, result_status_doc},
    {NULL, NULL, 0, NULL},
};

PyDoc_STRVAR(module_doc, "The reflow engine of sgfreflow; use it through the package sgfreflow.");

static struct PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "sgfreflow._reflow",
    module_doc,
    -1,
    module_functions,
    NULL,
    NULL,
    NULL,
    NULL,
};

PyDoc_STRVAR(unsupported_encoding_doc,
             "The record begins with the byte-order mark of UTF-16 or UTF-32, which\n"
             "cannot be reflowed byte by byte. A ValueError; its attribute encoding\n"
             "names the encoding: 'UTF-16LE', 'UTF-16BE', 'UTF-32LE' or 'UTF-32BE'.");

PyDoc_STRVAR(not_a_game_record_doc,
             "tidy_record() with records_only found no game tree first: \"(\" after a\n"
             "UTF-8 byte-order mark and white space. A ValueError.");

PyDoc_STRVAR(cut_short_doc, "tidy_record() with records_only found the record cut short inside a\n"
                            "value. A ValueError.");

PyDoc_STRVAR(internal_error_doc,
             "The tidy bytes that tidy_record() made failed their second reading: a\n"
             "fault of the engine, to be reported; nothing is returned. A RuntimeError.");

/* Makes the exception sgfreflow.NAME, with base and the name of result as
 * its class attribute result, and adds it to module. Return it (a
 * reference of this file's), or NULL. */
static PyObject* add_exception(PyObject* module, const char* name, const char* doc, PyObject* base,
                               ReflowResult result)
{
    char qualified[64];
    snprintf(qualified, sizeof qualified, "sgfreflow.%s", name);
    PyObject* type = PyErr_NewExceptionWithDoc(qualified, doc, base, NULL);
    PyObject* result_name = PyUnicode_FromString(reflow_result_name(result));
    bool made = type != NULL && result_name != NULL &&
                PyObject_SetAttrString(type, "result", result_name) == 0;
    Py_XDECREF(result_name);
    /* PyModule_AddObject takes a reference only when it succeeds; the ones
     * that this file keeps are never given up. */
    Py_XINCREF(type);
    if (!made || PyModule_AddObject(module, name, type) != 0) {
        Py_XDECREF(type);
        Py_XDECREF(type);
        return NULL;
    }
    return type;
}

PyMODINIT_FUNC PyInit__reflow(void)
{
    if (PyType_Ready(&reflower_type) != 0) {
        return NULL;
    }
    PyObject* module = PyModule_Create(&module_definition);
    if (module == NULL) {
        return NULL;
    }
    unsupported_encoding = add_exception(module, "UnsupportedEncoding", unsupported_encoding_doc,
                                         PyExc_ValueError, REFLOW_RESULT_REFUSED_ENCODING);
    not_a_game_record = add_exception(module, "NotAGameRecord", not_a_game_record_doc,
                                      PyExc_ValueError, REFLOW_RESULT_NOT_A_RECORD);
    cut_short =
        add_exception(module, "CutShort", cut_short_doc, PyExc_ValueError, REFLOW_RESULT_CUT_SHORT);
    internal_error = add_exception(module, "InternalError", internal_error_doc, PyExc_RuntimeError,
                                   REFLOW_RESULT_FAULTY);
    Py_INCREF(&reflower_type);
    if (unsupported_encoding == NULL || not_a_game_record == NULL || cut_short == NULL ||
        internal_error == NULL ||
        PyModule_AddObject(module, "Reflower", (PyObject*)&reflower_type) != 0) {
        Py_DECREF(module);
        return NULL;
    }
    if (PyModule_AddIntConstant(module, "DEFAULT_LINE_LIMIT", SGFREFLOW_DEFAULT_LIMIT) != 0 ||
        PyModule_AddStringConstant(module, "__version__", reflow_version()) != 0) {
        Py_DECREF(module);
        return NULL;
    }
    return module;
}
