#include "settings/FileShape.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "settings/ProblemWords.h"

namespace settings {
namespace {

// Whether a line of `shape` does not fit file line `line` of the layout (a
// line past the layout fits when it is blank).
bool Misfits(int line, const LineShape& shape) {
    if (line > kLineCount) return !shape.blank;
    const LineLayout& layout = kLayout[line - 1];
    // A row of numbers (a heading's "3 aim rows below" is words after one).
    if (layout.kind == LineKind::FreeText) return shape.numbers > 0 && shape.clean && !shape.wordsAfter;
    return shape.numbers != layout.values;
}

// Misfits of the file's lines when the line at `at` is missing (kind
// Missing: lines from `at` on belong one line further down), one too many
// (Extra: the line at `at` belongs nowhere, those after it one line up), or
// neither (None). A layout line that no line of the file reaches counts as a
// misfit too (the missing one aside), and so does text past the layout.
int Misfits(const LineShape* shapes, int available, Shift::Kind kind, int at) {
    int misfits = 0;
    bool reached[kLineCount + 1] = {};
    for (int i = 1; i <= available; ++i) {
        int line = i;
        if (kind == Shift::Kind::Missing && i >= at) line = i + 1;
        if (kind == Shift::Kind::Extra && i == at) continue;
        if (kind == Shift::Kind::Extra && i > at) line = i - 1;
        if (line <= kLineCount) reached[line] = true;
        misfits += Misfits(line, shapes[i - 1]) ? 1 : 0;
    }
    for (int line = 1; line <= kLineCount; ++line)
        if (!reached[line] && !(kind == Shift::Kind::Missing && line == at)) ++misfits;
    return misfits;
}

}  // namespace

Shift DetectShift(const LineShape* shapes, int available, int covered) {
    const int asRead = Misfits(shapes, available, Shift::Kind::None, 0);
    // No shift can do better by two than a file that misfits less than twice
    // (the sound file, read on every save): nothing to look for.
    if (asRead < 2) return Shift{};
    Shift best;
    int bestMisfits = asRead;
    for (const Shift::Kind kind : {Shift::Kind::Missing, Shift::Kind::Extra})
        for (int at = covered + 1 > 2 ? covered + 1 : 2; at <= kLineCount; ++at) {
            const int misfits = Misfits(shapes, available, kind, at);
            if (misfits < bestMisfits) {
                bestMisfits = misfits;
                best = Shift{kind, at, at};
            } else if (misfits == bestMisfits && best.kind == kind && best.last == at - 1) {
                best.last = at;  // the place could be any of a run of alike lines
            }
        }
    // Only a shift that explains the file clearly better than reading it as
    // it stands: a file with a typo or two is no shifted file.
    if (best.kind == Shift::Kind::None || asRead - bestMisfits < 2 || 2 * bestMisfits >= asRead) return Shift{};
    return best;
}

LineLabel LabelOf(const char* text, std::size_t length, const LineShape& shape) {
    LineLabel label;
    std::size_t begin = 0;
    while (begin < length && IsBlank(text[begin])) ++begin;
    std::size_t end = begin;
    while (end < length && text[end] != '\0' && !IsBlank(text[end])) ++end;
    if (begin == end) return label;
    if (shape.numbers == 0) {
        label.comment = text[begin] == ';' || text[begin] == '#' ||
                        (text[begin] == '/' && begin + 1 < length && text[begin + 1] == '/');
        return label;
    }
    for (int line = 1; line <= kLineCount; ++line)
        for (const char* sample : {kSampleLabels[line - 1], kEarlierSampleLabels[line - 1]})
            if (sample && std::strlen(sample) == end - begin && std::memcmp(sample, text + begin, end - begin) == 0) {
                label.samplePlace = line;
                label.name = sample;
                return label;
            }
    return label;
}

namespace {

// The places the labels of lines [1, lines] show (0: none), a sample label
// on three lines or more being a label of the player's own pattern
// ("weapon22" on every weapon line), no evidence of a place; twice it may be
// a copied line. Only the 31 lines a load reads count its uses.
void PlacesOf(const LineLabel* labels, int lines, int (&places)[kLineCount + 2]) {
    for (int i = 0; i < lines; ++i) {
        const int place = labels[i].samplePlace;
        int uses = 0;
        for (int j = 0; j < lines && j < kLineCount; ++j) uses += labels[j].samplePlace == place ? 1 : 0;
        places[i + 1] = place && uses < 3 ? place : 0;
    }
}

// How many labelled lines in [from, to] carry the label of the line
// `offset` lines from them; -1 when one carries another.
int CountOffsetBy(const int (&places)[kLineCount + 2], int from, int to, int offset) {
    int agreeing = 0;
    for (int line = from; line <= to; ++line) {
        if (places[line] == 0) continue;
        if (places[line] != line + offset) return -1;
        ++agreeing;
    }
    return agreeing;
}
// Every labelled line in [from, to] carries the label of the line `offset`
// lines from it, and one at least does.
bool AllOffsetBy(const int (&places)[kLineCount + 2], int from, int to, int offset) {
    return CountOffsetBy(places, from, to, offset) > 0;
}

// The nearest labelled line above `line` and below it are in place (or
// there is none).
bool NeighboursInPlace(const int (&places)[kLineCount + 2], int line, int lines) {
    int above = line - 1;
    while (above >= 1 && places[above] == 0) --above;
    int below = line + 1;
    while (below <= lines && places[below] == 0) ++below;
    return (above < 1 || places[above] == above) && (below > lines || places[below] == below);
}

// Every line in [from, to] belongs one line further down: a labelled line
// carries the label of the line below it, and one with no label of the
// sample's is the heading that belongs there.
bool OneLineDown(const int (&places)[kLineCount + 2], const LineShape* shapes, int from, int to) {
    if (from > to || CountOffsetBy(places, from, to, 1) < 0) return false;
    for (int line = from; line <= to; ++line)
        if (places[line] == 0 && (kSampleLabels[line] != nullptr || shapes[line - 1].numbers != 0)) return false;
    return true;
}

}  // namespace

LabelEvidence ReadLabelEvidence(const LineLabel* labels, const LineShape* shapes, int available, int textLines) {
    LabelEvidence evidence;
    const int lines = available < kLineCount + 1 ? available : kLineCount + 1;
    int places[kLineCount + 2] = {};
    PlacesOf(labels, lines, places);
    // Whether the sample's labels are most of the file's: then the count of
    // lines alone may place a shift they show, and single labels out of
    // place are worth a word.
    int sampleLabels = 0, valueLines = 0;
    for (int line = 1; line <= lines && line <= kLineCount; ++line) {
        sampleLabels += places[line] ? 1 : 0;
        valueLines += kSampleLabels[line - 1] ? 1 : 0;
    }
    const bool most = sampleLabels >= 4 && 2 * sampleLabels > valueLines;

    int misplaced = 1;
    while (misplaced <= lines && (places[misplaced] == 0 || places[misplaced] == misplaced)) ++misplaced;
    if (misplaced > lines) {
        // Nothing amiss as far as the labels reach; below that, the shapes tell.
        for (int line = 1; line <= lines && line <= kLineCount; ++line)
            if (places[line] == line) evidence.covered = line;
        return evidence;
    }
    const int offset = places[misplaced] - misplaced;
    // A line missing (the labels below belong further down) or one too many,
    // where the labels below agree, or where the file is as many lines short
    // or long.
    // None below may be back in place: the count of lines alone only speaks
    // where no label below is left to agree.
    const int agreeing = CountOffsetBy(places, misplaced + 1, lines, offset);
    const bool agree = agreeing > 0;
    // The lines just above that carry no label of the sample's (a comment,
    // a blank line, an added line) are read off their places too.
    int first = misplaced;
    while (first > 1 && places[first - 1] == 0 && kSampleLabels[first - 2] != nullptr) --first;
    const Shift::Kind kind = offset > 0 ? Shift::Kind::Missing : Shift::Kind::Extra;
    // Few of the sample's labels could be the player's own scheme
    // (aimRow1 to aimRow4 on the aim rows): the lines' shapes must fit the
    // shift at least as well as they fit as read.
    const bool shapesAgree =
        most || Misfits(shapes, available, kind, first) <= Misfits(shapes, available, Shift::Kind::None, 0);
    if ((agree && shapesAgree) || (most && agreeing == 0 && kLineCount - textLines == offset)) {
        evidence.shift.shift = Shift{kind, first, misplaced};
        evidence.shift.labelLine = misplaced;
        evidence.shift.belongsOn = places[misplaced];
        evidence.shift.labelsAgree = agree;
        return evidence;
    }
    if (!most) return evidence;
    // No line missing: name what the labels show, line by line, within the
    // lines a load reads.
    const int last = lines < kLineCount ? lines : kLineCount;
    for (int line = misplaced; line <= last && evidence.findings < LabelEvidence::kMaxFindings;) {
        const int place = places[line];
        if (place == 0 || place == line) {
            ++line;
            continue;
        }
        LabelFinding finding;
        finding.line = line;
        int end = line;
        // A line moved down from `movedFrom` to `movedTo`: it carries the
        // label of a line at or above this one, and every line from there
        // to it belongs one line further down.
        int movedFrom = 0, movedTo = 0;
        for (int k = line; k <= last && !movedTo; ++k)
            if (places[k] && places[k] <= line && places[k] < k && OneLineDown(places, shapes, places[k], k - 1)) {
                movedFrom = places[k];
                movedTo = k;
            }
        if (place > line && place <= last && AllOffsetBy(places, line + 1, place, -1)) {
            // Line `place`'s line moved up to `line`: those between moved down by one.
            finding.kind = place == line + 1 ? LabelFinding::Kind::Swapped : LabelFinding::Kind::MovedUp;
            finding.from = place;
            finding.to = line;
            finding.label = labels[line - 1].name;
            end = place;
        } else if (movedTo) {
            finding.kind = movedTo == movedFrom + 1 ? LabelFinding::Kind::Swapped : LabelFinding::Kind::MovedDown;
            finding.line = movedFrom;
            finding.from = movedFrom;
            finding.to = movedTo;
            finding.label = labels[movedTo - 1].name;
            end = movedTo;
        } else if (NeighboursInPlace(places, line, last)) {
            finding.kind = LabelFinding::Kind::Odd;
            finding.from = place;
            finding.label = labels[line - 1].name;
        } else {
            // One of a run of labels that agree on their own numbering
            // (aimRow1 to aimRow4): the player's scheme, nothing to say.
            ++line;
            continue;
        }
        if (finding.kind == LabelFinding::Kind::Swapped) {
            finding.from = finding.line;
            finding.to = end;
            finding.label = labels[end - 1].name;
            finding.otherLabel = labels[finding.line - 1].name;
        }
        evidence.found[evidence.findings++] = finding;
        line = end + 1;
    }
    return evidence;
}

void DiagnoseLabelFinding(const LabelFinding& finding, Problems& problems) {
    const ProblemReporter problem(finding.line, problems);
    char sets[48], otherSets[48], between[32];
    switch (finding.kind) {
        case LabelFinding::Kind::Odd:
            problem(
                "line %d is labelled %s, like line %d in the sample: a line's place, not its label, says what it "
                "sets, so line %d sets %s",
                finding.line, finding.label, finding.from, finding.line, WhatLineSets(finding.line, sets));
            return;
        case LabelFinding::Kind::Swapped:
            if (!finding.otherLabel) {
                problem(
                    "line %d holds a heading's text and line %d carries %s, line %d's label: were they swapped? A "
                    "line's place, not its label, says what it sets: line %d sets %s, line %d is %s, read for "
                    "nothing; if you swapped them, swap them back",
                    finding.from, finding.to, finding.label, finding.from, finding.from,
                    WhatLineSets(finding.from, sets), finding.to, WhatLineSets(finding.to, otherSets));
                return;
            }
            problem(
                "lines %d and %d carry each other's labels (%s and %s): were they swapped? A line's place, not its "
                "label, says what it sets: line %d sets %s, line %d %s; if you swapped them, swap them back",
                finding.from, finding.to, finding.otherLabel, finding.label, finding.from,
                WhatLineSets(finding.from, sets), finding.to, WhatLineSets(finding.to, otherSets));
            return;
        case LabelFinding::Kind::MovedUp:
        case LabelFinding::Kind::MovedDown: {
            // Line `from`'s line stands on line `to`; the lines between moved by one the other way.
            const bool up = finding.kind == LabelFinding::Kind::MovedUp;
            const int first = up ? finding.to : finding.from, last = up ? finding.from : finding.to;
            const int betweenFirst = up ? first + 1 : first, betweenLast = up ? last : last - 1;
            problem(
                "line %d carries %s, line %d's label, and %s belong%s on the line %s each: was line %d moved %s to "
                "line %d? A line's place, not its label, says what it sets: line %d sets %s, line %d %s; if you "
                "moved it, put it back on line %d",
                finding.to, finding.label, finding.from, LinesFromTo(betweenFirst, betweenLast, between),
                betweenFirst == betweenLast ? "s" : "", up ? "above" : "below", finding.from, up ? "up" : "down",
                finding.to, first, WhatLineSets(first, sets), last, WhatLineSets(last, otherSets), finding.from);
            return;
        }
    }
}

Shift DetectWeaponLineCount(const LineShape* shapes, int available, int textLines, int covered) {
    if (textLines != kLineCount - 1 && textLines != kLineCount + 1) return Shift{};
    const int firstWeapon = LineOf(LineKind::WeaponOffset, 0);
    const int first = covered >= firstWeapon ? covered + 1 : firstWeapon;
    if (available < textLines || first > kLineCount - 1) return Shift{};
    for (int line = first; line <= textLines; ++line) {
        const LineShape& shape = shapes[line - 1];
        if (!shape.clean || shape.numbers != kLayout[firstWeapon - 1].values) return Shift{};
    }
    return Shift{textLines < kLineCount ? Shift::Kind::Missing : Shift::Kind::Extra, first, textLines, true};
}

void DiagnoseShift(const Shift& shift, const LabelShift* byLabel, const LineLabel* labels, Problems& problems) {
    if (shift.kind == Shift::Kind::None) return;
    const ProblemReporter problem(shift.first, problems);
    char kept[kWeaponsKeptSize];
    WeaponsKeepingTheirAim(shift.first, kLineCount, kept);
    const char* const meanwhile =
        "nothing from there on is applied (the game keeps its own values for those lines, or your last save's)";
    // A comment on a line of its own, however the shift was found.
    if (labels && labels[shift.first - 1].comment) {
        problem(
            "line %d is a comment on a line of its own, and a comment counts as a line: put it after the numbers of a "
            "line, or remove it; every line below it is read one line late, and %s%s",
            shift.first, meanwhile, kept);
        return;
    }
    if (shift.byCount) {
        char last[48];
        if (shift.kind == Shift::Kind::Missing)
            problem(
                "the file has %d lines where %d belong, and its weapon lines (%d to %d) all look alike: either line %d "
                "(%s) was removed and every other line is right, or a line among %d to %d is missing and each weapon "
                "below it takes the next one's offset; each line is applied where it stands",
                shift.last, kLineCount, shift.first, shift.last, kLineCount, WhatLineSets(kLineCount, last),
                shift.first, shift.last);
        else
            problem(
                "the file has %d lines where %d belong, and its weapon lines (%d to %d) all look alike: line %d is "
                "never read; if you added it after line %d, every other line is right, but if a line among %d to %d "
                "is there twice, each weapon below it takes the offset of the one above; each line applies where it "
                "stands",
                shift.last, kLineCount, shift.first, shift.last, shift.last, kLineCount, shift.first, kLineCount);
        return;
    }
    if (byLabel && byLabel->labelLine) {
        const int line = byLabel->labelLine;
        const char* label = labels ? labels[line - 1].name : kSampleLabels[byLabel->belongsOn - 1];
        const int off = byLabel->belongsOn > line ? byLabel->belongsOn - line : line - byLabel->belongsOn;
        const char* firstLabel = kSampleLabels[shift.first - 1] ? kSampleLabels[shift.first - 1] : "a heading";
        char lines[96];
        if (shift.first < shift.last && shift.kind == Shift::Kind::Missing)
            // The lines above it carry no label of the sample's: any of them could be the one.
            std::snprintf(lines, sizeof lines, "a line among %d to %d seems", shift.first, shift.last);
        else if (off > 1 && shift.kind == Shift::Kind::Missing)
            std::snprintf(lines, sizeof lines, "%d lines above it (from %s's on) seem", off, firstLabel);
        else if (shift.kind == Shift::Kind::Missing)
            std::snprintf(lines, sizeof lines, "a line above it (%s's) seems", firstLabel);
        else
            std::snprintf(lines, sizeof lines, off > 1 ? "%d lines above it seem" : "a line above it seems", off);
        char why[64] = "the labels below agree";
        if (!byLabel->labelsAgree)
            std::snprintf(why, sizeof why, "the file has %d lines", kLineCount - (byLabel->belongsOn - line));
        if (shift.kind == Shift::Kind::Missing)
            problem("line %d is labelled %s, which belongs on line %d, and %s: %s missing; %s%s", line, label,
                    byLabel->belongsOn, why, lines, meanwhile, kept);
        else
            problem(
                "line %d is labelled %s, which belongs on line %d, and %s: %s to be one too many (a copied or "
                "added line?); %s%s",
                line, label, byLabel->belongsOn, why, lines, meanwhile, kept);
        return;
    }
    char where[64];
    if (shift.first == shift.last)
        std::snprintf(where, sizeof where, "line %d seems", shift.first);
    else
        std::snprintf(where, sizeof where, "one of lines %d to %d seems", shift.first, shift.last);
    if (shift.kind == Shift::Kind::Missing)
        problem(
            "%s missing: the text on line %d belongs to line %d, and every line from %d on is read one line early, "
            "so nothing from line %d on is applied (those values stay as they were)%s",
            where, shift.last, shift.last + 1, shift.first, shift.first, kept);
    else
        problem(
            "%s to be one too many (a line added or split?): the text on line %d belongs to line %d, and every line "
            "from %d on is read one line late, so nothing from line %d on is applied (those values stay as they "
            "were)%s",
            where, shift.last + 1, shift.last, shift.first, shift.first, kept);
}

}  // namespace settings
