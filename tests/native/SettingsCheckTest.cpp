// The settings checker: the problems it reports for a table of files, and
// that it reads every file of the settings cases exactly as the plugin does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../IniCases.h"
#include "../SettingsCases.h"
#include "tools/settings_checker/IniCheck.h"
#include "tools/settings_checker/SettingsCheck.h"

namespace {

using settings_cases::Bits;

// Runs the checker over bytes held in memory, with no file on disk, so encoding detection and line
// splitting are the checker's own; the table cases and the encoding test all go through it.
checker::Report CheckText(const std::string& text) {
    return checker::Check(text);
}

// The reference file with offset row 0 at zero (values there would do
// nothing, which the checker reports), and some lines replaced.
std::string Sound(std::vector<std::pair<int, std::string>> replacements) {
    replacements.insert(replacements.begin(), {16, "w0 0 0 0"});
    return settings_cases::ReferenceWith(replacements);
}

// The sample's labels on the reference's values, with line `line` deleted
// (`inserted` null) or `inserted` put in before it.
std::string SampleLabelledWith(int line, const char* inserted) {
    std::vector<std::string> lines = settings_cases::SampleLabelledLines();
    lines[15] = "unusedRow0 0 0 0";  // a row that serves no weapon, left at zero as in the sample
    if (inserted)
        lines.insert(lines.begin() + (line - 1), inserted);
    else
        lines.erase(lines.begin() + (line - 1));
    return settings_cases::Join(lines);
}

// One row of the table: the file's text, the exit status expected of it (0 sound, 1 with problems)
// and every problem expected, in the order the report lists them.
struct ProblemCase {
    const char* name;
    std::string text;
    // Compared with checker::ExitStatus; 2 is what the unreadable-file tests further down expect,
    // and no case here uses it.
    int status;
    std::vector<std::pair<int, std::string>> problems;  // line (0: file), a fragment of the text
};

class CheckerProblems : public testing::TestWithParam<ProblemCase> {};

// Problems are compared pairwise by index, so a case passes only when the report has the same
// problems in the same order, with none extra.
TEST_P(CheckerProblems, ReportsExactlyTheseProblems) {
    const ProblemCase& c = GetParam();
    const checker::Report report = CheckText(c.text);
    EXPECT_EQ(checker::ExitStatus(report), c.status);
    // An assertion, not an expectation, so the loop below never indexes past the end of
    // report.problems; on failure the whole formatted report is printed.
    ASSERT_EQ(report.problems.size(), c.problems.size()) << checker::FormatText(report, c.name);
    for (std::size_t i = 0; i < c.problems.size(); ++i) {
        EXPECT_EQ(report.problems[i].line, c.problems[i].first) << report.problems[i].text;
        EXPECT_NE(report.problems[i].text.find(c.problems[i].second), std::string::npos)
            << report.problems[i].text << " lacks: " << c.problems[i].second;
    }
}

// 600 characters, past the 511 that long_line expects to be named in its problem text.
const std::string kLong(600, 'x');

// Each case's name becomes the test's name through the lambda at the end, so names must stay
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, CheckerProblems,
    testing::Values(
        ProblemCase{"sound", Sound({}), 0, {}},
        ProblemCase{"partial_row",
                    Sound({{12, "row1 1 2 3"}}),
                    1,
                    {{12,
                      "only 3 of 7 values read: values 4 to 7 of aim row 1 stay as the game holds them (its own, or an "
                      "earlier save's)"}}},
        ProblemCase{"nothing_converted",
                    Sound({{4, "b x4.5"}}),
                    1,
                    {{4, "the 1st value, \"x4.5\", is not a number: the game keeps its own value for this line"}}},
        ProblemCase{"blank_value_line",
                    Sound({{20, ""}}),
                    1,
                    {{20, "the line is blank: weapon type 25 keeps the game's own aim point"}}},
        // A number as the label, every value there: nothing to say.
        ProblemCase{"number_for_label", Sound({{3, "3.5 4.5"}}), 0, {}},
        ProblemCase{"number_for_label_short",
                    Sound({{17, "1 2 3"}}),
                    1,
                    {{17, "only 2 of 3 values read"}, {17, "starts with a number"}}},
        ProblemCase{"line_5_not_a_number",
                    Sound({{5, "code abc"}}),
                    1,
                    {{5, "the constant in the game's code is left as it was"}}},
        ProblemCase{"long_line", Sound({{2, kLong}}), 1, {{2, "longer than 511 characters"}}},
        ProblemCase{"short_file",
                    settings_cases::Join({"reload 0", "x", "a 1"}),
                    1,
                    {{0,
                      "3 line(s) instead of 31: lines 4 to 31 are missing and their destinations keep their "
                      "values; weapon types 22, 23, 24, 25, 26, 27, 28, 29, 32, 30, 31, 33, 19, 20, 37 keep the "
                      "game's own aim point"}}},
        ProblemCase{"empty_file", "", 1, {{0, "0 line(s) instead of 31: lines 1 to 31 are missing"}}},
        ProblemCase{"file_ending_at_line_29",
                    Sound({}).substr(0, Sound({}).find("w14")),
                    1,
                    {{0,
                      "29 line(s) instead of 31: lines 30 to 31 are missing and their destinations keep their "
                      "values; weapon types 20, 37 keep the game's own aim point"}}},
        // A line missing or one too many, named where the shapes of the lines tell.
        ProblemCase{"deleted_line_7",
                    settings_cases::ReferenceWithout(7),
                    1,
                    {{3,
                      "one of lines 3 to 9 seems missing: the text on line 9 belongs to line 10, and every line from 3 "
                      "on is read one line early, so nothing from line 3 on is applied"},
                     // The weapons are named once, by the shift above.
                     {0, "30 line(s) instead of 31: line 31 is missing and its destinations keep their values"},
                     {0, "if you deleted a line, every line below it moved up"}}},
        ProblemCase{"blank_line_after_9",
                    settings_cases::ReferenceWithBlankBefore(10),
                    1,
                    {{10, "one of lines 10 to 11 seems to be one too many"}, {0, "lines after line 31"}}},
        ProblemCase{"deleted_heading_15",
                    settings_cases::ReferenceWithout(15),
                    1,
                    {{15, "line 15 seems missing: the text on line 15 belongs to line 16"},
                     {0, "30 line(s) instead of 31"},
                     {0, "if you deleted a line, every line below it moved up"}}},
        // The sample's labels name the line exactly.
        ProblemCase{"sample_line_20_deleted",
                    SampleLabelledWith(20, nullptr),
                    1,
                    {{20,
                      "line 20 is labelled weapon26, which belongs on line 21, and the labels below agree: a line "
                      "above it (weapon25's) seems missing; nothing from there on is applied (the game keeps its own "
                      "values for those lines, or "
                      "your last save's)"},
                     {0, "30 line(s) instead of 31"},
                     {0, "if you deleted a line, every line below it moved up"}}},
        ProblemCase{
            "sample_line_16_deleted",
            SampleLabelledWith(16, nullptr),
            1,
            {{16,
              "line 16 is labelled weapon22, which belongs on line 17, and the labels below agree: a line above "
              "it (unusedRow0's)"},
             {0, "30 line(s) instead of 31"},
             {0, "if you deleted a line"}}},
        ProblemCase{"sample_comment_line_17",
                    SampleLabelledWith(17, "; my notes"),
                    1,
                    {{17,
                      "line 17 is a comment on a line of its own, and a comment counts as a line: put it after the "
                      "numbers of a line, or remove it"},
                     {0, "the file has lines after line 31"}}},
        ProblemCase{"sample_line_21_copied",
                    SampleLabelledWith(22, "weapon26 21.0 21.25 21.5"),
                    1,
                    {{22,
                      "line 22 is labelled weapon26, which belongs on line 21, and the labels below agree: a line "
                      "above it seems to be one too many (a copied or added line?)"},
                     {0, "the file has lines after line 31"}}},
        // Counts that do not fit.
        ProblemCase{"label_with_a_space",
                    Sound({{25, "weapon 25 0.16 0.01 0.63"}}),
                    1,
                    {{25,
                      "4 numbers where 3 belong: is there a space in the label (\"weapon\" followed by a whole "
                      "number)? Nothing on this line is applied, so weapon type 32 keeps the game's own aim point"}}},
        ProblemCase{"first_value_glued_to_the_label",
                    Sound({{20, "weapon25=0.16 0.01 0.63"}}),
                    1,
                    {{20,
                      "the label \"weapon25=0.16\" holds the first number after its ':' or '=': put a space between "
                      "the label and the numbers; nothing on this line is applied meanwhile"}}},
        ProblemCase{"more_numbers_than_the_line_takes",
                    Sound({{12, "row1 1 2 3 4 5 6 7 8 9"}, {3, "a 1.5 2.5"}}),
                    1,
                    {{3, "2 numbers where 1 belongs: the numbers after the first 1 are ignored"},
                     {12, "9 numbers where 7 belong: the numbers after the first 7 are ignored"}}},
        // Every word that is no number is quoted, with true advice.
        ProblemCase{"letter_o_for_zero",
                    Sound({{4, "b O.5"}}),
                    1,
                    {{4, "the 1st value, \"O.5\", is not a number (a letter in place of a digit? write 0.5)"}}},
        ProblemCase{"two_decimal_points",
                    Sound({{6, "c 0..5"}}),
                    1,
                    {{6, "the 1st value, \"0..5\", is not a number (it has more than one decimal point or comma"}}},
        ProblemCase{"a_bad_first_value_is_quoted",
                    Sound({{11, "row0 x 1 2 3 4 5 6"}}),
                    1,
                    {{11, "the 1st value, \"x\", is not a number"}}},
        // Old files read as the plain C reading took them.
        ProblemCase{"glued_comments_and_trailing_commas",
                    Sound({{1, "reload 0;"}, {3, "a 3.5;wide"}, {4, "b 4.5#x"}, {17, "w1 0.10, 0.00, 0.60"}}),
                    0,
                    {}},
        ProblemCase{"ctrl_z_at_the_end", Sound({}) + "\x1A", 0, {}},
        ProblemCase{"ctrl_z_in_the_middle",
                    Sound({{22, "\x1Aw6 22.0 22.25 22.5"}}),
                    1,
                    {{0,
                      "21 line(s) instead of 31: lines 22 to 31 are missing and their destinations keep their values; "
                      "weapon types 27, 28, 29, 32, 30, 31, 33, 19, 20, 37 keep the game's own aim point"},
                     {0,
                      "line 22 holds a Ctrl-Z character (an end-of-file mark that old DOS programs write): "
                      "nothing after it is read"}}},
        ProblemCase{"cr_only_line_ends",
                    settings_cases::Join(settings_cases::ReferenceLines(), "\r"),
                    1,
                    {{16, "serves no weapon"}}},
        ProblemCase{"ctrl_z_after_crlf",
                    [] {
                        // Reference lines joined with CRLF and ended by Ctrl-Z. Row 0 is zeroed by
                        // hand, as Sound would do, so a clean 0 shows both the CRLF ends and a
                        // final Ctrl-Z are read without loss; cr_only_line_ends above keeps row 0
                        // as the reference has it, so its one problem is row 0's.
                        std::vector<std::string> lines = settings_cases::ReferenceLines();
                        lines[15] = "w0 0 0 0";
                        return settings_cases::Join(lines, "\r\n") + "\x1A";
                    }(),
                    0,
                    {}},
        // Words that begin like a number and go on: what was meant, and how to write it.
        ProblemCase{"decimal_comma",
                    Sound({{17, "w1 0,75 1 2"}}),
                    1,
                    {{17,
                      "the 1st value, \"0,75\", is not a number (the decimal separator is a point: write 0.75): weapon "
                      "type 22 keeps the game's own aim point"}}},
        ProblemCase{"decimal_comma_after_a_number",
                    Sound({{18, "w2 1 0,5 2"}}),
                    1,
                    {{18,
                      "the 2nd value, \"0,5\", is not a number (the decimal separator is a point: write 0.5): y and z "
                      "are 0 in the game (or keep what your last save gave)"}}},
        ProblemCase{"hexadecimal",
                    Sound({{5, "code 0x3F8CCCCD"}}),
                    1,
                    {{5,
                      "\"0x3F8CCCCD\", is not a number (hexadecimal numbers are not read: write the value in "
                      "decimal): the constant in the game's code is left as it was"}}},
        ProblemCase{
            "fraction", Sound({{4, "b 1/2"}}), 1, {{4, "(a fraction is not read: write it as a decimal, like 0.5)"}}},
        ProblemCase{"thousands_comma",
                    Sound({{4, "b 1,000"}}),
                    1,
                    {{4, "(the decimal separator is a point: write 1.000, or 1000 for thousands)"}}},
        ProblemCase{"number_glued_to_a_label_with_a_space",
                    Sound({{20, "Weapon 25: 0.16 0.01 0.63"}}),
                    1,
                    {{20,
                      "\"25:\", is not a number (it looks like part of the label: write the label as one word, "
                      "then the numbers)"}}},
        ProblemCase{"live_reload_as_a_word",
                    Sound({{1, "reloadEveryFrame on"}}),
                    1,
                    {{1, "line 1 takes a whole number: 1 (on) or 0 (off)"}}},
        ProblemCase{"weapon_row_with_two_numbers",
                    Sound({{20, "w4 0.16 0.01"}}),
                    1,
                    {{20, "only 2 of 3 values read: z is 0 in the game (or keeps what your last save gave)"}}},
        ProblemCase{"msvc_infinity",
                    Sound({{4, "b -1.#INF"}}),
                    1,
                    {{4, "\"-1.#INF\", is not a number (infinity and NaN are no value the game can use"}}},
        ProblemCase{"msvc_nan",
                    Sound({{4, "b 1.#IND"}}),
                    1,
                    {{4, "(infinity and NaN are no value the game can use: write a number)"}}},
        ProblemCase{"letters_after_a_number",
                    Sound({{8, "e 12abc"}}),
                    1,
                    {{8, "\"12abc\", is not a number (write 12, or put a space after it)"}}},
        ProblemCase{"reload_with_letters", Sound({{1, "reload 1x"}}), 1, {{1, "\"1x\", is not a number (write 1"}}},
        ProblemCase{"c_float_suffix_is_fine", Sound({{3, "a 3.5f"}, {17, "w1 1.5F 2 3f"}}), 0, {}},
        ProblemCase{"lines_after_31", Sound({}) + "more 1\n", 1, {{0, "after line 31"}}},
        ProblemCase{
            "infinity_and_nan",
            Sound({{3, "a 1e39"}, {18, "w2 nan 1 -inf"}}),
            1,
            {{3,
              "the 1st number, 1e39, is too big for a game value (the largest is about 3.4e38): nothing on this "
              "line is applied"},
             {18, "the 1st number is not a number (nan), which no game value can be"}}},
        ProblemCase{"long_label", Sound({{7, std::string(128, 'L') + " 7.5"}}), 1, {{7, "128 characters long"}}},
        ProblemCase{"label_of_127_is_fine", Sound({{7, std::string(127, 'L') + " 7.5"}}), 0, {}},
        ProblemCase{"row_0_with_values", Sound({{16, "w0 1 0 0"}}), 1, {{16, "serves no weapon"}}},
        ProblemCase{"row_0_zero_is_fine", Sound({{16, "w0 0 0 0"}}), 0, {}},
        ProblemCase{"fraction_in_reload", Sound({{1, "reload 1.9"}}), 1, {{1, "whole numbers only"}}},
        ProblemCase{"fraction_after_a_digit_label", Sound({{1, "reload1 1.5"}}), 1, {{1, "whole numbers only"}}},
        ProblemCase{"whole_reload_value", Sound({{1, "reload1 1 2.5"}}), 1, {{1, "2 numbers where 1 belongs"}}}),
    [](const testing::TestParamInfo<ProblemCase>& p) { return std::string(p.param.name); });

// The same sound file in six encodings must be named as found and must read to the same values,
// line by line, as the plain text does.
TEST(Checker, NamesTheEncodingItFoundAndReadsTheSameValues) {
    const std::string text = Sound({});
    // Byte-order marks: FF FE begins little-endian UTF-16, FE FF big-endian.
    std::string littleEndian = "\xFF\xFE", bigEndian = "\xFE\xFF";
    for (char c : text) {
        // Each character becomes a two-byte unit with a zero high byte, low byte first or last;
        // this is its UTF-16 form only for characters below 0x80.
        littleEndian += {c, '\0'};
        bigEndian += {'\0', c};
    }
    struct Case {
        std::string bytes;
        settings::Encoding encoding;
        const char* named;
    };
    // The last two drop the two-byte mark with substr(2), so the checker must tell the byte order
    // from the zero bytes alone.
    const Case cases[] = {
        {text, settings::Encoding::Plain, "encoding: plain text"},
        {"\xEF\xBB\xBF" + text, settings::Encoding::Utf8WithMark, "encoding: UTF-8 with a byte-order mark"},
        {littleEndian, settings::Encoding::Utf16LittleEndian, "encoding: UTF-16, little endian"},
        {bigEndian, settings::Encoding::Utf16BigEndian, "encoding: UTF-16, big endian"},
        {littleEndian.substr(2), settings::Encoding::Utf16LittleEndianWithoutMark,
         "encoding: UTF-16, little endian, without a byte-order mark"},
        {bigEndian.substr(2), settings::Encoding::Utf16BigEndianWithoutMark,
         "encoding: UTF-16, big endian, without a byte-order mark"},
    };
    // The baseline: each encoded file must give as many lines as this, each with the same values
    // as text.
    const checker::Report plain = CheckText(text);
    for (const Case& c : cases) {
        const checker::Report report = CheckText(c.bytes);
        EXPECT_EQ(report.file.encoding, c.encoding) << c.named;
        EXPECT_NE(checker::FormatText(report, "f").find(c.named), std::string::npos)
            << checker::FormatText(report, "f");
        // Exit 0 for all six: none of these encodings is a problem in itself.
        EXPECT_EQ(checker::ExitStatus(report), 0) << checker::FormatText(report, "f");
        ASSERT_EQ(report.lines.size(), plain.lines.size());
        for (std::size_t i = 0; i < plain.lines.size(); ++i) EXPECT_EQ(report.lines[i].values, plain.lines[i].values);
    }
}

TEST(Checker, LineByLineReportNamesEveryDestination) {
    const checker::Report report = CheckText(Sound({}));
    ASSERT_EQ(report.lines.size(), 31u);
    EXPECT_EQ(report.lines[0].sets, "live reload switch (0 off, anything else on)");
    EXPECT_EQ(report.lines[1].sets, "free text (a heading, never read as values)");
    EXPECT_EQ(report.lines[2].sets, "game value at 0x8CC4B4");
    EXPECT_EQ(report.lines[4].sets, "the constant in the game's code at 0x521632");
    EXPECT_EQ(report.lines[11].sets, "aim block row 1 (game 0x8CC4DC)");
    EXPECT_EQ(report.lines[15].sets, "weapon offset row 0 (serves no weapon)");
    EXPECT_EQ(report.lines[24].sets, "weapon offset row 9 (weapon type 32)");
    EXPECT_EQ(report.lines[25].sets, "weapon offset row 10 (weapon type 30)");
    EXPECT_EQ(report.lines[30].sets, "weapon offset row 15 (weapon type 37)");
    EXPECT_EQ(report.lines[12].values,
              (std::vector<std::string>{"13", "13.125", "13.25", "13.375", "13.5", "13.625", "13.75"}));
    // The file name holds a quote, which the JSON must escape as \" inside the "file" string.
    const std::string json = checker::FormatJson(report, "a\"b.dat");
    EXPECT_NE(json.find("\"file\": \"a\\\"b.dat\""), std::string::npos);
    EXPECT_NE(json.find("\"status\": 0"), std::string::npos);
}

// A deleted line: the shift's problem names every weapon from its line on,
// and the file's own problems do not name one of them again.
TEST(Checker, AShiftNamesEachWeaponOnce) {
    for (const std::string& text : {settings_cases::ReferenceWithout(7), SampleLabelledWith(20, nullptr)}) {
        const checker::Report report = CheckText(text);
        int naming37 = 0;
        for (const auto& problem : report.problems)
            naming37 += problem.text.find("37 keep") != std::string::npos ? 1 : 0;
        EXPECT_EQ(naming37, 1) << checker::FormatText(report, "f");
    }
}

// "Which line is my weapon?": the JSON ties each weapon type to its line and
// says whether this file gives it; type 59 has no line.
TEST(Checker, JsonNamesTheLineOfEachWeaponType) {
    const std::string json = checker::FormatJson(CheckText(Sound({{19, "w 0.15 0 0.62"}, {31, "w"}})), "f");
    for (const char* weapon :
         {"{\"type\": 24, \"line\": 19, \"given\": true}", "{\"type\": 32, \"line\": 25, \"given\": true}",
          "{\"type\": 37, \"line\": 31, \"given\": false}", "{\"type\": 59, \"line\": null, \"offset\": [0, 0, 0]}"})
        EXPECT_NE(json.find(weapon), std::string::npos) << weapon << "\n" << json;
    // Only types that some line sets, or that are listed without a line like 59, appear; type 40
    // is neither.
    EXPECT_EQ(json.find("\"type\": 40"), std::string::npos) << "a type no line sets is not listed";
}

// The checker reads each settings case exactly as the plugin does, and every
// value it shows is the value that reaches its destination.
class CheckerAgrees : public testing::TestWithParam<settings_cases::Case> {};

// Every shared settings case: the checker's parse must load to the plugin's expected snapshot, and
// every value it shows must parse back to exactly the value read.
TEST_P(CheckerAgrees, WithThePluginOnEverySettingsCase) {
    const settings_cases::Case& c = GetParam();
    // A case with no contents stands for a missing file; the checker's answer to a path that
    // cannot exist is exit 2.
    if (!c.contents) {
        EXPECT_EQ(checker::ExitStatus(checker::CheckFile("/nonexistent/aimingSets.dat")), 2);
        return;
    }
    const checker::Report report = CheckText(c.contents());
    settings_cases::ExpectSameSnapshot(settings_cases::AfterLoad(report.file), c.expected());
    // One report line per line read, so a short file has fewer report lines than 31.
    ASSERT_EQ(static_cast<int>(report.lines.size()), report.file.linesRead);
    for (const checker::LineReport& line : report.lines) {
        // line.number counts from 1; report.file.lines counts from 0.
        const settings::LineValues& given = report.file.lines[line.number - 1];
        ASSERT_EQ(static_cast<int>(line.values.size()), given.count) << line.number;
        for (int i = 0; i < given.count; ++i) {
            const std::string& shown = line.values[static_cast<std::size_t>(i)];
            if (line.number == 1) {
                EXPECT_EQ(shown, std::to_string(given.integer));
            } else {
                const float value = std::strtof(shown.c_str(), nullptr);
                // Compared by bits, so 0 and -0 differ and the shown text must round-trip exactly;
                // a NaN never equals itself, so any shown NaN is accepted where a NaN was read.
                EXPECT_TRUE(Bits(value) == Bits(given.values[i]) ||
                            (value != value && given.values[i] != given.values[i]))
                    << "line " << line.number << " shows " << shown;
            }
        }
    }
}

// Runs this test once for each entry of the shared settings cases.
INSTANTIATE_SETTINGS_CASES(CheckerAgrees);

// An archive or a program named as the settings file (the release zip
// itself, say) is not read as one: it says what the file is, and exits 2 as
// for any file it cannot read, with no lines and no problems.
TEST(Checker, AnArchiveOrAProgramIsNotReadAsASettingsFile) {
    // mkdtemp writes the random name over the X's in place, so the template is a writable array,
    // not a string literal.
    char folder[] = "/tmp/aimingsets-check-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Each size is given apart because the bytes hold NUL characters, where the string would seem
    // to end.
    const struct {
        const char* bytes;
        std::size_t size;
        const char* said;
    } cases[] = {
        {"PK\x03\x04\x14\x00\x00\x00aimingSets.dat", 22, "a zip archive"},
        {"Rar!\x1A\x07\x01\x00", 8, "a RAR archive"},
        {"7z\xBC\xAF\x27\x1C\x00\x04", 8, "a 7-Zip archive"},
        {"MZ\x90\x00\x03\x00", 6, "a Windows program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        const std::string path = std::string(folder) + "/aimingSets.dat";
        // The temporary stream is closed at the end of this statement, so the whole file is on
        // disk before CheckFile reads it.
        std::ofstream(path, std::ios::binary).write(c.bytes, static_cast<std::streamsize>(c.size));
        const checker::Report report = checker::CheckFile(path);
        EXPECT_FALSE(report.readable);
        // Only the first bytes decide: the zip case holds a file name after its header and is
        // still named an archive.
        EXPECT_NE(report.unreadable.find(std::string("it is not a settings file: it is ") + c.said), std::string::npos)
            << report.unreadable;
        EXPECT_EQ(checker::ExitStatus(report), 2);
        // A file refused this way has no encoding, which the JSON shows as null.
        EXPECT_NE(checker::FormatJson(report, "aimingSets.dat").find("\"encoding\": null"), std::string::npos)
            << "a file not read has no encoding";
        std::filesystem::remove(path);
    }
    // Removes the folder, which only succeeds once it is empty; every case removed its own file
    // above.
    std::filesystem::remove(folder);
}

// The file on disk: the checker names it whole on its first line, and where
// it is missing, or older than what Notepad's Save As left as
// aimingSets.dat.txt, says so.
TEST(Checker, NamesTheFileItCheckedAndANotepadCopy) {
    char folder[] = "/tmp/aimingsets-check-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dat = std::string(folder) + "/aimingSets.dat";
    // At first only the .txt copy exists, so the missing aimingSets.dat is reported with a pointer
    // to the copy beside it.
    std::ofstream(dat + ".txt", std::ios::binary) << Sound({});
    checker::Report missing = checker::CheckFile(dat);
    EXPECT_FALSE(missing.readable);
    EXPECT_NE(missing.unreadable.find("found aimingSets.dat.txt beside it: Notepad added .txt"), std::string::npos)
        << missing.unreadable;
    std::ofstream(dat, std::ios::binary) << Sound({});
    const std::string text = checker::FormatText(checker::CheckFile(dat), "aimingSets.dat");
    // The text report's first line names the full path checked, not the name given to FormatText.
    EXPECT_EQ(text.substr(0, text.find('\n')), "checked " + dat);
    // Beside the file, a copy saved after it is named, as the plugin's log
    // names it; an older one is not.
    const auto now = std::filesystem::last_write_time(dat);
    // The copy's time is set 5 seconds after, then 5 before, the file's own: only the newer copy
    // is named, and naming it raises the exit status from 0 to 1.
    for (const bool newer : {true, false}) {
        std::filesystem::last_write_time(dat + ".txt",
                                         newer ? now + std::chrono::seconds(5) : now - std::chrono::seconds(5));
        const checker::Report report = checker::CheckFile(dat);
        const bool named = std::any_of(report.problems.begin(), report.problems.end(), [](const checker::Problem& p) {
            return p.text.find(
                       "found aimingSets.dat.txt beside it: Notepad added .txt; rename it to aimingSets.dat "
                       "(it is newer than this one)") != std::string::npos;
        });
        EXPECT_EQ(named, newer) << checker::FormatText(report, "aimingSets.dat");
        EXPECT_EQ(checker::ExitStatus(report), newer ? 1 : 0);
    }
    // Both files go before the folder, since rmdir only removes an empty folder.
    std::remove((dat + ".txt").c_str());
    std::remove(dat.c_str());
    rmdir(folder);
}

TEST(Checker, TemplateIsTheShippedSampleAndIsSound) {
    // Read in binary mode, so line ends stay as shipped and the comparison with the template is
    // byte for byte.
    std::ifstream in(SAMPLE_SETTINGS, std::ios::binary);
    std::stringstream sample;
    sample << in.rdbuf();
    EXPECT_EQ(checker::TemplateText(), sample.str());
    EXPECT_EQ(checker::ExitStatus(CheckText(checker::TemplateText())), 0)
        << checker::FormatText(CheckText(checker::TemplateText()), "template");
    // Its labels are the ones the reader knows shifts by.
    std::istringstream lines(sample.str());
    std::string line;
    // Stops at settings::kLineCount lines or at the sample's end, whichever comes first.
    for (int number = 1; number <= settings::kLineCount && std::getline(lines, line); ++number) {
        // A null entry is a line with no label to check.
        const char* label = settings::kSampleLabels[number - 1];
        if (label) {
            // The label is the text before the first space; a line with no space is compared
            // whole.
            EXPECT_EQ(line.substr(0, line.find(' ')), label) << "line " << number;
        }
    }
}

}  // namespace

// AimingPlugin.ini as the checker reads it from disk: the same options and
// the same words as the reader gives (and the plugin logs), a file that is
// not there told as no mistake; and beside a settings file it is found.
TEST(Checker, ReadsEachIniAsThePluginDoes) {
    // Each ini case is written to, or left absent from, one path in a fresh folder, then read back
    // through the checker.
    char folder[] = "/tmp/aimingsets-ini-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/AimingPlugin.ini";
    for (const ini_cases::Case& c : ini_cases::Cases()) {
        SCOPED_TRACE(c.name);
        // Removed first, so a case with no contents finds no file left by the case before it.
        std::remove(path.c_str());
        if (c.contents) std::ofstream(path, std::ios::binary) << *c.contents;
        const checker::IniReport report = checker::CheckIniFile(path);
        const std::string text = checker::FormatIniText(report, "AimingPlugin.ini");
        // No file: exit 2, and the text tells that the plugin keeps its defaults.
        if (!c.contents) {
            EXPECT_EQ(checker::IniExitStatus(report), 2);
            EXPECT_NE(text.find("without it the plugin keeps its defaults"), std::string::npos) << text;
            continue;
        }
        ASSERT_TRUE(report.readable);
        EXPECT_EQ(report.ini->options.holdKey, c.expected.holdKey);
        EXPECT_EQ(report.ini->options.latchKey, c.expected.latchKey);
        EXPECT_EQ(report.ini->options.toggleSound, c.expected.toggleSound);
        EXPECT_EQ(report.ini->options.loadedSound, c.expected.loadedSound);
        // An empty `said` means the ini should read with nothing to say (exit 0); otherwise exit
        // 1, with that fragment in the text.
        EXPECT_EQ(checker::IniExitStatus(report), *c.said ? 1 : 0) << text;
        if (*c.said) {
            EXPECT_NE(text.find(c.said), std::string::npos) << text;
        }
        // The options' description as the shared reader writes it into this buffer; the report
        // must hold the same words.
        char described[settings::kOptionsTextSize];
        EXPECT_NE(text.find(settings::DescribeOptions(c.expected, described)), std::string::npos) << text;
    }
    std::remove(path.c_str());
    rmdir(folder);
}

// The ini the release carries is the checker's template, and shows every
// entry the reader knows, under its section, at its default, as a comment
// (so that it changes nothing until a line is edited).
TEST(Checker, TheShippedIniIsTheTemplateAndShowsEveryEntryAtItsDefault) {
    std::ifstream in(SAMPLE_INI, std::ios::binary);
    std::stringstream shipped;
    shipped << in.rdbuf();
    const std::string text = shipped.str();
    // The shipped ini, read in binary, must equal the template byte for byte.
    EXPECT_EQ(text, settings::kIniTemplate);
    const settings::PluginOptions defaults;
    for (const settings::IniEntry& entry : settings::kIniEntries) {
        const std::size_t section = text.find("[" + std::string(entry.section) + "]");
        // The entry as a commented line at its default value, between CRLF line ends; the leading
        // CRLF also keeps it from matching inside a longer name.
        const std::string line =
            "\r\n;" + std::string(entry.name) + " = " + settings::IniValueText(entry, defaults) + "\r\n";
        // Searched from the section's heading on, so a line above its own heading is not found.
        const std::size_t at = text.find(line, section);
        ASSERT_NE(section, std::string::npos) << entry.section;
        EXPECT_NE(at, std::string::npos) << line;
        // The next '[' after the heading starts the next section; the entry must stand before it,
        // unless this is the last section.
        EXPECT_EQ(text.find('[', section + 1) == std::string::npos || at < text.find('[', section + 1), true)
            << entry.name << " stands under another section";
    }
}
