# SPDX-License-Identifier: MIT
# Copies the text file INPUT to OUTPUT with Windows' line ends: each line
# feed becomes a carriage return and a line feed, and a last line without
# one gets one.
#
#     cmake -DINPUT=in -DOUTPUT=out -P cmake/crlf.cmake
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
if(NOT text MATCHES "\n$")
  string(APPEND text "\n")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
