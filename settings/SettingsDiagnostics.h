// What is wrong with a settings file's lines, in the words a player reads.
// Reading a file runs these, so the plugin's log and the settings checker
// tell the same story. No allocation: the plugin reads the file on every
// load. What the file's shape and labels tell is FileShape.h's.
#pragma once

#include <cstdint>

#include "settings/NumberRules.h"
#include "settings/SettingsFile.h"
#include "settings/TextLines.h"

namespace settings {

// A value line read but applied not at all, because it is plainly wrong: its
// first number looks like part of its label (an integer followed by as many
// numbers as the line takes: "codeConstant 521632 1.1"), its first value is
// glued to the label with ':' or '=' ("weapon25=0.16 0.01 0.63"), or a value
// is no finite number (nan, inf), which no game value can be.
enum class Refusal : std::uint8_t { None, SpaceInLabel, GluedToLabel, NotFinite };
Refusal RefusalOf(int lineNumber, const Line& line, const ParsedLine& parsed, const LineShape& shape);

// Adds the problems of line `lineNumber` as it was read, parsed and shaped.
// `refusal`: RefusalOf the same line. `decimalCommasTold`: a number with a
// decimal comma is told for the whole file (DiagnoseDecimalCommas), not here.
void DiagnoseLine(int lineNumber, const Line& line, const ParsedLine& parsed, const LineShape& shape, Refusal refusal,
                  bool decimalCommasTold, Problems& problems);

// Adds the problems of the file as a whole once it has been read: lines
// missing, lines after the last one read, the read limit reached.
// `shifted`: a line was found missing or one too many above the end;
// `countTold`: a shift that the count of lines showed, already told.
void DiagnoseFile(int linesRead, bool linesAfterLast, bool limitReached, bool shifted, bool countTold,
                  Problems& problems);
// Lines that write a number with a decimal comma ("1,0"), `count` of them,
// the first on line `firstLine` with `word`: said once for the whole file.
void DiagnoseDecimalCommas(int count, int firstLine, const char* word, Problems& problems);
// Whether `word` is a number written with a decimal comma (1,0  -0,25).
bool IsDecimalCommaNumber(const char* word, std::size_t length);
// The bytes reached the read limit, `limit`: nothing after them is read.
void DiagnoseReadLimit(std::size_t limit, Problems& problems);
// A Ctrl-Z on line `line` (0: none) with text after it.
void DiagnoseCtrlZ(int line, Problems& problems);

}  // namespace settings
