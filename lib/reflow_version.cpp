// SPDX-License-Identifier: MIT
// The version of the library that a program runs, as it was built.
#include <sgfreflow/reflow.h>

const char* reflow_version(void)
{
    return SGFREFLOW_VERSION_STRING;
}
