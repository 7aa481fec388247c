/* SPDX-License-Identifier: MIT */
/* The version of sgfreflow, written here and nowhere else: the build, the
 * packages, the manual pages and the bindings all read the three numbers
 * from this file. reflow_version() gives the version of the library that a
 * program runs. */
#ifndef SGFREFLOW_VERSION_H
#define SGFREFLOW_VERSION_H

#define SGFREFLOW_VERSION_MAJOR 2
#define SGFREFLOW_VERSION_MINOR 2
#define SGFREFLOW_VERSION_PATCH 0

/* "MAJOR.MINOR.PATCH", made from the numbers above. */
#define SGFREFLOW_VERSION_TEXT_(major, minor, patch) #major "." #minor "." #patch
#define SGFREFLOW_VERSION_TEXT(major, minor, patch) SGFREFLOW_VERSION_TEXT_(major, minor, patch)
#define SGFREFLOW_VERSION_STRING                                                                   \
    SGFREFLOW_VERSION_TEXT(SGFREFLOW_VERSION_MAJOR, SGFREFLOW_VERSION_MINOR,                       \
                           SGFREFLOW_VERSION_PATCH)

#endif
