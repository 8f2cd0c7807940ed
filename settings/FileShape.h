// What a settings file's shape and labels tell: a line missing or one too
// many, and lines moved or swapped, told where they can be and in a
// player's words. Reading a file runs these after the words for each line
// (SettingsDiagnostics.h). No allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/NumberRules.h"
#include "settings/SettingsFile.h"

namespace settings {

// A line missing, or one too many, somewhere in the file: every line after
// it is then read one line early (or late), and its values land in the
// wrong places. Told by the lines' shapes: a heading's place holding a row
// of numbers while a value line's place holds none, and the like, where
// moving the lines by one from some place on makes them fit the layout
// clearly better than they fit as read.
struct Shift {
    enum class Kind : std::uint8_t { None, Missing, Extra };
    Kind kind = Kind::None;
    int first = 0;         // the place lies among lines [first, last]: every line
    int last = 0;          // from `first` on may be read one line off
    bool byCount = false;  // told by the count of lines alone (DetectWeaponLineCount)
};
// `shapes` holds the shapes of the file's first `available` lines (up to
// kLineCount + 1: the first line after the layout too). Only a place below
// line `covered` is looked for: the sample's labels stand in place down to it.
Shift DetectShift(const LineShape* shapes, int available, int covered = 0);

// What a line's label says of its place: the sample line whose label it is
// (0: none of the sample's), and whether the line is a comment of its own.
// Only a line with a number after its label is read for one: a heading
// ("weapon22 to weapon37: x y z offsets") names labels, it carries none. A
// line with numbers is no comment either ("#22 0.10 0.00 0.60").
// A label of the sample's earlier releases counts as the sample's.
struct LineLabel {
    int samplePlace = 0;
    const char* name = nullptr;  // the sample's label as the line writes it
    bool comment = false;
};
LineLabel LabelOf(const char* text, std::size_t length, const LineShape& shape);

// A line that carries another line's sample label, where no line is missing
// or one too many: two lines that carry each other's labels (swapped), one
// line's label a few lines off with the lines between carrying their
// neighbour's (moved; a heading between, or swapped with it, counts as one
// of them), or a single label among labels in place (a typo, or a label
// copied with its line). Each line still sets what its place sets.
struct LabelFinding {
    enum class Kind : std::uint8_t { Odd, Swapped, MovedUp, MovedDown };
    Kind kind = Kind::Odd;
    int line = 0;                      // the first line concerned
    int from = 0;                      // Odd: the line whose sample label it is; Moved*: the line moved, and
    int to = 0;                        //   where it stands now; Swapped: the two lines
    const char* label = nullptr;       // the label the line moved (Swapped: on line `to`) carries
    const char* otherLabel = nullptr;  // Swapped: the label on line `from`; null: a heading's text
};

// What the sample's labels tell, where a file carries them. A line missing
// or one too many is claimed only on consistent evidence: below the first
// line whose label belongs elsewhere, the sample's labels all agree on the
// same offset, and one at least is there to agree (where few lines carry the
// sample's labels, the lines' shapes must not speak against it), or the
// file, mostly of the sample's labels, is that many lines short or long.
// Labels of the player's own say nothing: where the labels tell nothing
// amiss, the lines below the last one in place (`covered`) are left to the
// lines' shapes and count.
struct LabelShift {
    Shift shift;        // first == last: the first line read off its place
    int labelLine = 0;  // the line whose label shows it, and where that label belongs
    int belongsOn = 0;
    bool labelsAgree = false;  // the labels below show it too (else the count of lines does)
};
struct LabelEvidence {
    LabelShift shift;  // shift.labelLine 0: none
    int covered = 0;   // the labels tell nothing amiss down to this line (0: they tell something, or nothing)
    static constexpr int kMaxFindings = 4;
    int findings = 0;
    LabelFinding found[kMaxFindings];
};
// `labels` and `shapes` hold the first `available` lines (up to
// kLineCount + 1); `textLines` is the number of the file's last line that
// holds text.
LabelEvidence ReadLabelEvidence(const LineLabel* labels, const LineShape* shapes, int available, int textLines);
void DiagnoseLabelFinding(const LabelFinding& finding, Problems& problems);

// `labels` may be null (a shift found by the lines' shapes alone).
void DiagnoseShift(const Shift& shift, const LabelShift* byLabel, const LineLabel* labels, Problems& problems);

// A line missing or one too many among the weapon lines of a file whose
// labels are the player's own: the file has 30 or 32 lines holding text, and
// every weapon line has the shape of one. The weapon rows would each take a
// neighbour's offset, and nothing says which line it was. `textLines`: the
// number of the file's last line that holds text. Only the weapon lines
// below line `covered` are taken: the sample's labels stand in place down to
// it.
Shift DetectWeaponLineCount(const LineShape* shapes, int available, int textLines, int covered = 0);

}  // namespace settings
