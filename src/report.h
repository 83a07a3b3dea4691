// The wording of s19check's report, for what reads or writes reports beside
// the program: the intact report, the tests, the benchmark, and the scripts,
// which read a message from its line here through scripts/report-message.sh.
// main.cpp writes its own literals, which the report tests hold to these.
// Every message is written behind a line feed, so a report is
// "\n" + message + "\n" + message ...

#pragma once

namespace report {

constexpr char openFailed[] = "open FAILED";
constexpr char created[] = "stream creation OK";
// An echo is "#", the index, " '", the line, "'".
constexpr char invalidPos[] = "INVALID VALUE of txpos";
constexpr char invalidLine[] = "INVALID LINE HAS BEEN READ";
constexpr char readFailed[] = "read FAILED";
constexpr char readOK[] = "file has been read OK";

} // namespace report
