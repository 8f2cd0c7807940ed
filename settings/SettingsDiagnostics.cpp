#include "settings/SettingsDiagnostics.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "settings/ProblemWords.h"
#include "settings/WeaponTable.h"

namespace settings {
namespace {

// What the destinations a line did not give keep, in words.
// "1st", "2nd", ... (up to the 7 values a line takes).
const char* Ordinal(int n) {
    static const char* const kOrdinals[] = {"1st", "2nd", "3rd", "4th", "5th", "6th", "7th"};
    // An n outside 1..7 gets "next" instead of reading past the table: Ordinal(3) is "3rd",
    // Ordinal(9) is "next".
    return n >= 1 && n <= 7 ? kOrdinals[n - 1] : "next";
}

// `converted` is how many values of the line were read, and the text names the ones after them.
// For an aim row of 7 values with 3 read, it says "values 4 to 7 of aim row N stay as the game
// holds them".
void DescribeKept(const LineLayout& layout, int converted, char* out, std::size_t size) {
    // A code-constant line gets the same words however many of its values were read.
    if (layout.kind == LineKind::CodeConstant) {
        std::snprintf(out, size, "the constant in the game's code is left as it was");
    } else if (layout.kind == LineKind::WeaponOffset && converted == 0) {
        // Offset row 0 has no weapon to name. Every other row names its weapon by the type code
        // weapons::CodeOfRow gives.
        if (layout.index == 0)
            std::snprintf(out, size, "offset row 0 serves no weapon anyway");
        else
            std::snprintf(out, size,
                          "weapon type %u keeps the game's own aim point (or the offset an earlier save gave it)",
                          static_cast<unsigned>(weapons::CodeOfRow(layout.index)));
    } else if (layout.kind == LineKind::AimRow) {
        // The singular form is used when only the last value is missing: with 6 of 7 read, "value
        // 7 of aim row N".
        if (converted + 1 == layout.values)
            std::snprintf(out, size,
                          "value %d of aim row %d stays as the game holds it (its own, or an earlier save's)",
                          converted + 1, layout.index);
        else
            std::snprintf(out, size,
                          "values %d to %d of aim row %d stay as the game holds them (its own, or an earlier save's)",
                          converted + 1, static_cast<int>(layout.values), static_cast<int>(layout.index));
    } else if (layout.kind == LineKind::WeaponOffset) {
        // A row given in part: what it lacks is 0 (or what a save before gave).
        std::snprintf(out, size, "%s 0 in the game (or keep%s what your last save gave)",
                      converted == 1 ? "y and z are" : "z is", converted == 1 ? "" : "s");
    } else if (layout.values == 1) {
        // The remaining kinds pick between one-value lines, a single missing last value, and a
        // range: 2 of 5 read gives "values 3 to 5".
        std::snprintf(out, size, "the game keeps its own value for this line (or your last save's)");
    } else if (converted + 1 == layout.values) {
        std::snprintf(out, size, "value %d keeps its previous value", converted + 1);
    } else {
        std::snprintf(out, size, "values %d to %d keep their previous values", converted + 1,
                      static_cast<int>(layout.values));
    }
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Only `text` is lowered, so `prefix` must be written in lower case. A prefix longer than `length`
// gives false, and an empty prefix gives true.
bool StartsWithNoCase(const char* text, std::size_t length, const char* prefix) {
    for (std::size_t i = 0; prefix[i]; ++i) {
        if (i == length) return false;
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != prefix[i]) return false;
    }
    return true;
}

// A byte search bounded by `length`, so `text` needs no terminator. It returns the first match, or
// null when there is none.
const char* Find(const char* text, std::size_t length, const char* what) {
    const std::size_t n = std::strlen(what);
    for (std::size_t i = 0; i + n <= length; ++i)
        if (std::memcmp(text + i, what, n) == 0) return text + i;
    return nullptr;
}

// For a word that begins like a number but is none (it stopped the line):
// how to write what was most likely meant. False for a word that does not
// begin like a number at all ("oops").
bool SuggestNumber(const char* word, std::size_t length, bool integer, bool first, char* out, std::size_t size) {
    const char* end = word + length;
    float ignoredFloat;
    std::int32_t ignoredInt;
    // Both converters return where the number they read ends, and null when none begins there.
    // That is the test for "begins like a number".
    const char* numberEnd = integer ? ConvertInt(word, end, ignoredInt) : ConvertFloat(word, end, ignoredFloat);
    if (!numberEnd) return false;
    // The sign is skipped so that "-0x10" is caught as hexadecimal too. This check comes first
    // because "0x10" converts as 0 and stops at the x, which the later checks would misread.
    const std::size_t sign = (*word == '+' || *word == '-') ? 1 : 0;
    if (StartsWithNoCase(word + sign, length - sign, "0x")) {
        std::snprintf(out, size, "hexadecimal numbers are not read: write the value in decimal");
        return true;
    }
    if (Find(word, length, ".#")) {  // 1.#INF, 1.#IND, 1.#QNAN: how some C libraries print infinity and NaN
        std::snprintf(out, size, "infinity and NaN are no value the game can use: write a number");
        return true;
    }
    // This fires only while nothing on the line has been converted yet, as in "25=0.16" typed
    // right after the label.
    if (first && numberEnd != end && (*numberEnd == ':' || *numberEnd == '=')) {
        std::snprintf(out, size, "it looks like part of the label: write the label as one word, then the numbers");
        return true;
    }
    if (numberEnd != end && *numberEnd == '/') {
        std::snprintf(out, size, "a fraction is not read: write it as a decimal, like 0.5");
        return true;
    }
    // The word is copied into a 64-byte buffer with each comma turned into a point and converted
    // again. It counts as a decimal comma only if the whole rewritten word converts. Words of 64
    // bytes or more are not tried.
    char fixed[64];
    if (length < sizeof fixed && std::memchr(word, ',', length)) {
        std::memcpy(fixed, word, length);
        fixed[length] = '\0';
        for (std::size_t i = 0; i < length; ++i)
            if (fixed[i] == ',') fixed[i] = '.';
        const char* fixedEnd =
            integer ? ConvertInt(fixed, fixed + length, ignoredInt) : ConvertFloat(fixed, fixed + length, ignoredFloat);
        const char* comma = static_cast<const char*>(std::memchr(word, ',', length));
        // This tests the first comma found: when exactly three digits follow it and end the word,
        // it may also be a thousands separator.
        const bool thousands = comma && end - comma == 4 && IsDigit(comma[1]) && IsDigit(comma[2]) && IsDigit(comma[3]);
        // "1,500" gives "write 1.500, or 1500 for thousands": the part before the comma and the
        // three digits after it are joined.
        if (fixedEnd == fixed + length && thousands) {
            std::snprintf(out, size, "the decimal separator is a point: write %s, or %.*s%.3s for thousands", fixed,
                          static_cast<int>(comma - word), word, comma + 1);
            return true;
        }
        if (fixedEnd == fixed + length) {
            std::snprintf(out, size, "the decimal separator is a point: write %s", fixed);
            return true;
        }
    }
    // For "50%", 50 is converted and 50 / 100 is shown through FormatNumber as the value to write.
    if (numberEnd != end && *numberEnd == '%') {
        float percent = 0;
        ConvertFloat(word, numberEnd, percent);
        char fraction[kNumberTextSize];
        FormatNumber(percent / 100, fraction);
        std::snprintf(out, size, "a percent sign is not read: %.*s%% is %s as a number",
                      static_cast<int>(numberEnd - word), word, fraction);
        return true;
    }
    // This is reached by words like "0.5.3" or "0.5,3", whose comma rewrite did not convert whole.
    if (numberEnd != end && (*numberEnd == '.' || *numberEnd == ',')) {
        std::snprintf(out, size, "it has more than one decimal point or comma: write one number, like 0.5");
        return true;
    }
    // The fallback for a number followed by anything else: "0.16abc" gives "write 0.16, or put a
    // space after it".
    std::snprintf(out, size, "write %.*s, or put a space after it", static_cast<int>(numberEnd - word), word);
    return true;
}

// "on", "off", "true", "false", "yes", "no", in any case.
bool IsOnOffWord(const char* word, std::size_t length) {
    // Checking the length first makes this an exact, case-blind match, so "o" or "onward" is not
    // taken for "on".
    for (const char* w : {"on", "off", "true", "false", "yes", "no"})
        if (std::strlen(w) == length && StartsWithNoCase(word, length, w)) return true;
    return false;
}

// For a word that does not begin like a number: a letter O or o for a zero,
// or l or I for a one, as typed by hand (O.5  1O  l.25).
bool SuggestDigits(const char* word, std::size_t length, bool integer, char* out, std::size_t size) {
    char fixed[64];
    // Like SuggestNumber, words that do not fit the 64-byte buffer with its terminator are not
    // tried.
    if (length >= sizeof fixed) return false;
    bool changed = false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = word[i];
        fixed[i] = c == 'O' || c == 'o' ? '0' : c == 'l' || c == 'I' ? '1' : c;
        changed |= fixed[i] != c;
    }
    fixed[length] = '\0';
    float ignoredFloat;
    std::int32_t ignoredInt;
    const char* fixedEnd =
        integer ? ConvertInt(fixed, fixed + length, ignoredInt) : ConvertFloat(fixed, fixed + length, ignoredFloat);
    // At least one letter must have been replaced, and the whole rewritten word must convert:
    // "O.5" gives 0.5, while "hello" fails.
    if (!changed || fixedEnd != fixed + length) return false;
    std::snprintf(out, size, "a letter in place of a digit? write %s", fixed);
    return true;
}

// A character that looks like part of a number, or like nothing, in a word
// that is no number: named by its look and its code, since the player cannot
// tell it from what they meant.
struct LookAlike {
    // The inclusive range of code points that a row covers.
    std::uint32_t first, last;
    const char* what;  // "%s": the character as written, then "%04X" its code; invisible ones take the code only
    const char* fix;
    bool invisible = false;
};
// The rows are searched in order, and the first whose range holds the code supplies the wording
// and the fix.
constexpr LookAlike kLookAlikes[] = {
    {0x2212, 0x2212, "a typographic minus sign (%s, U+%04X), which looks like - but is another character",
     "type the minus key instead"},
    {0x2010, 0x2015, "a dash (%s, U+%04X), which looks like - but is another character", "type the minus key instead"},
    {0xFE63, 0xFE63, "a small hyphen (%s, U+%04X), which looks like - but is another character",
     "type the minus key instead"},
    {0xFF0D, 0xFF0D, "a full-width minus (%s, U+%04X), which looks like - but is another character",
     "type the minus key instead"},
    {0xFF10, 0xFF19, "a full-width digit (%s, U+%04X)", "type the digits with the keyboard in half-width mode"},
    {0xFF0E, 0xFF0E, "a full-width point (%s, U+%04X)", "type the point with the keyboard in half-width mode"},
    {0x00AD, 0x00AD, "an invisible soft hyphen (U+%04X)", "delete it: retype the number", true},
    {0x200C, 0x200F, "an invisible character (U+%04X)", "delete it: retype the number", true},
    {0x2060, 0x2064, "an invisible character (U+%04X)", "delete it: retype the number", true},
    {0x00B7, 0x00B7, "a middle dot (%s, U+%04X), which is no decimal point", "write a point"},
    {0x066B, 0x066B, "an Arabic decimal separator (%s, U+%04X)", "write a point"},
};

// Only the first non-ASCII character of the word is described. The word is false for a pure-ASCII
// word, and for a stray continuation byte or a sequence cut off by the word's end.
bool DescribeOddCharacter(const char* word, std::size_t length, char* out, std::size_t size) {
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(word[i]);
        if (c < 0x80) continue;
        // The sequence length is taken from the UTF-8 lead byte: 0xF0 and above means 4 bytes,
        // 0xE0 means 3, 0xC0 means 2. Continuation bytes (0x80 to 0xBF) give 1 and are rejected.
        const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (n == 1 || i + n > length) return false;
        // 0x7F >> n keeps the lead byte's payload bits. For the bytes E2 88 92 this gives 0x2 from
        // E2, then 0x2 << 6 | 0x08 = 0x88, then 0x88 << 6 | 0x12 = 0x2212, the typographic minus.
        std::uint32_t code = c & (0x7Fu >> n);
        for (std::size_t k = 1; k < n; ++k) code = code << 6 | (static_cast<unsigned char>(word[i + k]) & 0x3Fu);
        char look[8];
        // `look` holds the character's own bytes, at most 4 plus the terminator, so it can be
        // quoted as the player wrote it.
        std::snprintf(look, sizeof look, "%.*s", static_cast<int>(n), word + i);
        char what[128];
        const char* fix = "write the number with the digits 0-9, a point and a minus only";
        bool known = false;
        for (const LookAlike& alike : kLookAlikes)
            if (code >= alike.first && code <= alike.last) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
                if (alike.invisible)
                    std::snprintf(what, sizeof what, alike.what, static_cast<unsigned>(code));
                else
                    std::snprintf(what, sizeof what, alike.what, look, static_cast<unsigned>(code));
#pragma GCC diagnostic pop
                fix = alike.fix;
                known = true;
                break;
            }
        // A code no row covers is still named by its look and code, with the general fix.
        if (!known)
            std::snprintf(what, sizeof what, "the character %s (U+%04X), which no number holds", look,
                          static_cast<unsigned>(code));
        // A description too long for `out` is cut, never overrun.
        return std::snprintf(out, size, "it %s %s: %s", i == 0 ? "starts with" : "holds", what, fix) > 0;
    }
    return false;
}

}  // namespace

// `line` is 1-based and must lie within kLayout. A weapon offset row other than 0 gets "'s offset"
// added to its role, as in "weapon 32's offset".
const char* WhatLineSets(int line, char (&out)[48]) {
    char role[kLineRoleSize];
    const char* what = LineRole(line, role);
    const LineLayout& layout = kLayout[line - 1];
    std::snprintf(out, sizeof out, "%s%s", what,
                  layout.kind == LineKind::WeaponOffset && layout.index != 0 ? "'s offset" : "");
    return out;
}

const char* LinesFromTo(int first, int last, char (&out)[32]) {
    if (first == last)
        std::snprintf(out, sizeof out, "line %d", first);
    else
        std::snprintf(out, sizeof out, last == first + 1 ? "lines %d and %d" : "lines %d to %d", first, last);
    return out;
}

// `last` is clamped to kLineCount, but `first` must be at least 1. Weapon codes are gathered in a
// 96-byte buffer, and a list longer than that is cut by snprintf.
const char* WeaponsKeepingTheirAim(int first, int last, char (&out)[kWeaponsKeptSize]) {
    char weapons[96] = "";
    int named = 0;
    for (int line = first; line <= last && line <= kLineCount; ++line) {
        const LineLayout& layout = kLayout[line - 1];
        if (layout.kind != LineKind::WeaponOffset || layout.index == 0) continue;
        const std::size_t used = std::strlen(weapons);
        std::snprintf(weapons + used, sizeof weapons - used, "%s%u", named++ ? ", " : "",
                      static_cast<unsigned>(weapons::CodeOfRow(layout.index)));
    }
    // `out` is left empty when no weapon line falls in the range, so callers can append it
    // unconditionally, as DiagnoseFile does.
    out[0] = '\0';
    if (named)
        std::snprintf(out, sizeof out,
                      "; weapon type%s %s keep%s the game's own aim point (or an earlier save's offset)",
                      named > 1 ? "s" : "", weapons, named > 1 ? "" : "s");
    return out;
}

// Free-text lines and the reload switch are never refused. For the other lines, a refusal means
// nothing on the line is applied.
Refusal RefusalOf(int lineNumber, const Line& line, const ParsedLine& parsed, const LineShape& shape) {
    const LineLayout& layout = kLayout[lineNumber - 1];
    if (layout.kind == LineKind::FreeText || layout.kind == LineKind::ReloadSwitch) return Refusal::None;
    // A number glued to the label: "weapon25=0.16", "weapon22:0.10".
    const char* label = line.text + parsed.labelBegin;
    // Only the last ':' or '=' in the label is examined. "weapon25=0.16 0.01 0.63" on a
    // three-value line has 2 numbers after a label ending in a number, and 2 + 1 == 3 makes it
    // GluedToLabel.
    for (std::size_t k = parsed.labelLength; k-- > 0;)
        if (label[k] == ':' || label[k] == '=') {
            float ignored = 0;
            const char* end = label + parsed.labelLength;
            if (k + 1 < parsed.labelLength && ConvertFloat(label + k + 1, end, ignored) == end &&
                shape.numbers + 1 == layout.values)
                return Refusal::GluedToLabel;
            break;
        }
    // The remaining refusals need converted numbers, so a line with none is not refused here.
    if (parsed.converted == 0) return Refusal::None;
    // A single infinite or NaN value among those read refuses the whole line.
    for (int i = 0; i < parsed.converted; ++i)
        if (std::isinf(parsed.floats[i]) || std::isnan(parsed.floats[i])) return Refusal::NotFinite;
    // One whole number too many in front reads as a label split by a space: "weapon 25 0.16 0.01
    // 0.63" has 4 numbers where 3 belong, the first being 25.
    if (shape.clean && shape.firstIsWhole && shape.numbers == layout.values + 1) return Refusal::SpaceInLabel;
    return Refusal::None;
}

void DiagnoseLine(int lineNumber, const Line& line, const ParsedLine& parsed, const LineShape& shape, Refusal refusal,
                  bool decimalCommasTold, Problems& problems) {
    const ProblemReporter problem(lineNumber, problems);
    const LineLayout& layout = kLayout[lineNumber - 1];
    // A cut line is reported before the free-text return, so free-text lines are told of it too.
    if (line.truncated)
        problem("the line is longer than %u characters; whatever stands beyond that is ignored",
                static_cast<unsigned>(kLineBufferSize - 1));
    if (layout.kind == LineKind::FreeText) return;

    // Only the reload switch is read as whole numbers, and that decides how the suggestion helpers
    // convert.
    const bool integer = layout.kind == LineKind::ReloadSwitch;
    const char* label = line.text + parsed.labelBegin;
    // Labels and words are quoted at most 40 characters long.
    const int labelShown = static_cast<int>(parsed.labelLength < 40 ? parsed.labelLength : 40);
    char nothing[160];
    // A refused line applies none of its values, so every refusal message uses the text for zero
    // values read.
    DescribeKept(layout, 0, nothing, sizeof nothing);
    switch (refusal) {
        case Refusal::NotFinite:
            // Only the first non-finite number is reported, then the function returns.
            for (int i = 0; i < parsed.converted; ++i)
                if (std::isinf(parsed.floats[i]) || std::isnan(parsed.floats[i])) {
                    const char* written = line.text + parsed.numberBegin[i];
                    const std::size_t length = parsed.numberEnd[i] - parsed.numberBegin[i];
                    const std::size_t sign = *written == '-' || *written == '+' ? 1 : 0;
                    // An infinity written with digits or a leading point is an overflow, such as
                    // "1e39" (too big). One written as a word, such as "-inf", is told as
                    // infinite.
                    if (std::isinf(parsed.floats[i]) && length > sign &&
                        (IsDigit(written[sign]) || written[sign] == '.'))
                        problem(
                            "the %s number, %.*s, is too big for a game value (the largest is about 3.4e38): nothing "
                            "on this line is applied, so %s",
                            Ordinal(i + 1), static_cast<int>(length < 40 ? length : 40), written, nothing);
                    else
                        problem(
                            "the %s number is %s, which no game value can be: nothing on this line is applied, so %s",
                            Ordinal(i + 1), std::isnan(parsed.floats[i]) ? "not a number (nan)" : "infinite", nothing);
                    return;
                }
            return;
        case Refusal::SpaceInLabel:
            problem(
                "%d numbers where %d belong%s: is there a space in the label (\"%.*s\" followed by a whole number)? "
                "Nothing on this line is applied, so %s; write the label as one word",
                shape.numbers, static_cast<int>(layout.values), layout.values == 1 ? "s" : "", labelShown, label,
                nothing);
            return;
        case Refusal::GluedToLabel:
            problem(
                "the label \"%.*s\" holds the first number after its ':' or '=': put a space between the label and "
                "the numbers; nothing on this line is applied meanwhile, so %s",
                labelShown, label, nothing);
            return;
        case Refusal::None:
            break;
    }
    // Without a refusal, the message describes what is kept after the values actually read.
    char kept[160];
    DescribeKept(layout, parsed.converted, kept, sizeof kept);
    char fix[192];
    const char* word = line.text + parsed.stopWordBegin;
    const int shown = static_cast<int>(parsed.stopWordLength < 40 ? parsed.stopWordLength : 40);
    // A word that stopped the reading is reported ahead of the blank-line and missing-value cases.
    if (parsed.stopWordLength) {
        if (integer && IsOnOffWord(word, parsed.stopWordLength))
            problem("line 1 takes a whole number: 1 (on) or 0 (off); \"%.*s\" is not read, so %s", shown, word, kept);
        else if (decimalCommasTold && IsDecimalCommaNumber(word, parsed.stopWordLength))
            ;  // told once for the whole file
        else if (DescribeOddCharacter(word, parsed.stopWordLength, fix, sizeof fix) ||
                 SuggestNumber(word, parsed.stopWordLength, integer, parsed.converted == 0, fix, sizeof fix) ||
                 SuggestDigits(word, parsed.stopWordLength, integer, fix, sizeof fix))
            problem("the %s value, \"%.*s\", is not a number (%s): %s", Ordinal(parsed.converted + 1), shown, word, fix,
                    kept);
        else
            problem("the %s value, \"%.*s\", is not a number: %s", Ordinal(parsed.converted + 1), shown, word, kept);
    } else if (!parsed.hasLabel) {
        // No stop word and no label means nothing stood on the line.
        problem("the line is blank: %s", kept);
    } else if (parsed.converted == 0) {
        problem("no number after the label: %s", kept);
    } else if (parsed.converted < layout.values && parsed.commentBegin) {
        // "0.16;0.01;0.63": the mark right after a number ends the line.
        const char* mark = line.text + parsed.commentBegin;
        // A mark starting with '/' is quoted as two characters, and any other mark as one.
        // "0.16;0.01;0.63" gives "only 1 of 3 values read: the ; after 0.16 starts a comment".
        const int markLength = *mark == '/' ? 2 : 1;
        problem(
            "only %d of %d values read: the %.*s after %.*s starts a comment, which ends the line; put spaces, not "
            "%.*s, between the numbers: %s",
            parsed.converted, static_cast<int>(layout.values), markLength, mark,
            static_cast<int>(parsed.numberEnd[parsed.converted - 1] - parsed.numberBegin[parsed.converted - 1]),
            line.text + parsed.numberBegin[parsed.converted - 1], markLength, mark, kept);
    } else if (parsed.converted < layout.values) {
        problem("only %d of %d values read: %s", parsed.converted, static_cast<int>(layout.values), kept);
    }

    // More numbers than the line takes: the last ones are never read. An aim
    // row's seven on a weapon line is a line out of its place.
    char sets[48];
    // The aim-row hint applies only when the line's values were all read and exactly kAimRowLength
    // numbers stand on a weapon line. Other surpluses get the general message.
    if (parsed.converted == layout.values && shape.numbers == kAimRowLength && layout.kind == LineKind::WeaponOffset)
        problem(
            "%d numbers, as an aim row has (lines %d to %d), where a weapon line has %d: was an aim row moved or "
            "copied here? Line %d sets %s, and only its first %d numbers are read for it",
            shape.numbers, LineOf(LineKind::AimRow, 0), LineOf(LineKind::AimRow, kAimRowCount - 1),
            static_cast<int>(layout.values), lineNumber, WhatLineSets(lineNumber, sets),
            static_cast<int>(layout.values));
    else if (parsed.converted == layout.values && shape.numbers > layout.values)
        problem("%d numbers where %d belong%s: the numbers after the first %d are ignored", shape.numbers,
                static_cast<int>(layout.values), layout.values == 1 ? "s" : "", static_cast<int>(layout.values));

    // A label that reads as a number whole was most likely meant as a value.
    float ignored;
    // With no label, "0.16 0.01 0.63" takes "0.16" as the label and leaves 2 numbers. The label
    // converts whole and the count falls short, so this is reported.
    if (parsed.hasLabel && shape.numbers < layout.values &&
        ConvertFloat(label, label + parsed.labelLength, ignored) == label + parsed.labelLength)
        problem(
            "the line starts with a number where a label should be: it is taken as the label and the values shift "
            "left by one");
    // A label that does not fit kLabelBufferSize with its terminator is reported with its true
    // length.
    if (parsed.labelLength >= kLabelBufferSize)
        problem("the label is %u characters long (more than %u)", static_cast<unsigned>(parsed.labelLength),
                static_cast<unsigned>(kLabelBufferSize - 1));
    // Any nonzero value on offset row 0 produces a single report, however many values there are.
    if (layout.kind == LineKind::WeaponOffset && layout.index == 0)
        for (int i = 0; i < parsed.converted; ++i)
            if (parsed.floats[i] != 0.0f) {
                problem("offset row 0 serves no weapon: its values have no effect");
                break;
            }
    // "%d" stops at the point: say so when a fraction follows.
    if (integer && parsed.converted && parsed.stop < line.length && line.text[parsed.stop] == '.')
        problem("live reload reads whole numbers only: the fraction is ignored");
}

void DiagnoseFile(int linesRead, bool linesAfterLast, bool limitReached, bool shifted, bool countTold,
                  Problems& problems) {
    const ProblemReporter problem(0, problems);
    if (limitReached) DiagnoseReadLimit(kMaxFileBytes, problems);
    // The read limit is still reported before this early return.
    if (countTold) return;  // the lines' count is what showed the shift, and was told with it
    // The weapons whose line the file does not reach, named: each keeps its
    // aim point. A shift's problem has named them already, with every
    // weapon from its line on.
    char keep[kWeaponsKeptSize] = "";
    // The kept weapons are listed only when the file was not shifted, since the shift's problem
    // has named them already.
    if (!shifted) WeaponsKeepingTheirAim(linesRead + 1, kLineCount, keep);
    // The file being exactly one line short gets the singular wording.
    if (linesRead == kLineCount - 1)
        problem("the file has %d line(s) instead of %d: line %d is missing and its destinations keep their values%s",
                linesRead, kLineCount, kLineCount, keep);
    else if (linesRead < kLineCount)
        problem(
            "the file has %d line(s) instead of %d: lines %d to %d are missing and their destinations keep their "
            "values%s",
            linesRead, kLineCount, linesRead + 1, kLineCount, keep);
    if (linesRead < kLineCount && shifted)
        problem("if you deleted a line, every line below it moved up: put the line back where it was");
    if (linesAfterLast) problem("the file has lines after line %d: they are never read", kLineCount);
}

// `limit` is both the size that triggers the message and the number of bytes said to be read.
void DiagnoseReadLimit(std::size_t limit, Problems& problems) {
    ProblemReporter(0, problems)("the file is %u bytes or longer: nothing after its first %u bytes is read",
                                 static_cast<unsigned>(limit), static_cast<unsigned>(limit));
}

void DiagnoseDecimalCommas(int count, int firstLine, const char* word, Problems& problems) {
    // A count of 0 reports nothing, so callers may call this unconditionally.
    if (count == 0) return;
    const ProblemReporter problem(0, problems);
    char fixed[64];
    // The word is copied into 64 bytes, cut if longer, and every comma becomes a point: "0,16" is
    // offered as "0.16".
    std::snprintf(fixed, sizeof fixed, "%s", word);
    for (char& c : fixed)
        if (c == ',') c = '.';
    problem(
        "%d lines write numbers with a decimal comma, like \"%s\" on line %d: the decimal separator is a point, "
        "whatever Windows' region settings say: write %s, and the same for each comma between digits; each of "
        "those lines is read up to that number, and the rest keeps its value",
        count, word, firstLine, fixed);
}

void DiagnoseCtrlZ(int line, Problems& problems) {
    if (line == 0) return;
    const ProblemReporter problem(0, problems);
    problem(
        "line %d holds a Ctrl-Z character (an end-of-file mark that old DOS programs write): nothing after it is "
        "read; delete that character",
        line);
}

}  // namespace settings
