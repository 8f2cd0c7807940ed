/*
 * Checks whether a file is a 32-bit Windows program the plugin can work in, and reports on it as
 * text or JSON. ExecutableImage::Parse checks the headers against what the Windows loader refuses
 * and turns the image into an ordered list of pieces (headers first, then sections in table
 * order); Read, Executable and ImportAt need a successful Parse and rebuild memory from those
 * pieces. CheckGameFile opens the file, parses it, hands the image to host::CheckGame, and adds
 * call-site bytes, the import name, files beside the game and the last log start to a GameReport.
 * VerdictOf turns a report into one verdict, which WhyCannotTell, GameExitStatus, FormatGameText
 * and FormatGameJson all derive from.
 */
#include "tools/settings_checker/GameFile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "tools/settings_checker/FileBytes.h"
#include "tools/settings_checker/SettingsCheck.h"

namespace checker {
namespace {

// Larger than any executable of the game: read no further.
constexpr std::size_t kLargestProgram = std::size_t{512} << 20;

// Little-endian: the bytes 4C 01 give 0x14C.
std::uint32_t U16(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8;
}
// Two little-endian halves: 00 00 40 00 gives 0x400000.
std::uint32_t U32(const unsigned char* bytes) {
    return U16(bytes) | U16(bytes + 2) << 16;
}

// Sections are mapped in whole pages of this size.
constexpr std::uint64_t kPage = 0x1000;
constexpr std::uint64_t kSector = 0x200;  // the loader's unit of file data, whatever FileAlignment says
// Parse refuses more sections than this, and the limit also sizes its section-table buffer (96
// entries of 40 bytes).
constexpr std::uint32_t kMostSections = 96;

// Rounds up to a multiple of a non-zero unit: RoundUp(0x1234, 0x1000) is 0x2000, and 0x2000 stays
// 0x2000.
std::uint64_t RoundUp(std::uint64_t value, std::uint64_t unit) {
    return (value + unit - 1) / unit * unit;
}

// Lets the compiler check the arguments against the format string.
std::string NotStarted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text longer than the 256-byte buffer is cut off by vsnprintf; the loader prefix is added after
// formatting.
std::string NotStarted(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return std::string("Windows would not start this program: ") + text;
}

// A section's name as the table holds it (8 bytes, NUL-padded), printable.
std::string SectionName(const unsigned char* entry) {
    // Stops at the first NUL, or after 8 bytes when a name fills the field and has no NUL;
    // unprintable bytes show as '?'.
    std::string name;
    for (int i = 0; i < 8 && entry[i]; ++i)
        name += entry[i] >= 0x20 && entry[i] < 0x7F ? static_cast<char>(entry[i]) : '?';
    return name;
}

// `count` bytes at `address` as "E8 66 9A FF FF", or "" where the image has none.
std::string HexAt(const host::GameImage& image, std::uint32_t address, std::uint32_t count) {
    unsigned char bytes[8];
    // More than 8 bytes, or any byte the image cannot give, yields "".
    if (count > sizeof bytes || !image.Read(address, bytes, count)) return "";
    std::string text;
    for (std::uint32_t i = 0; i < count; ++i) {
        char b[4];
        // Only bytes after the first get a leading space.
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
        text += b;
    }
    return text;
}

// The first line of the log at `path` and its last verdict line, if any.
void ReadLastStart(const std::string& path, GameReport& report) {
    // ReadFileBytes is given a cap of 1 MiB.
    const FileBytes log = ReadFileBytes(path, std::size_t{1} << 20);
    if (!log.read) return;
    const std::string& text = log.bytes;
    // The text from `at` to the next newline or the end, with a trailing CR dropped so CRLF logs
    // read alike.
    const auto line = [&text](std::size_t at) {
        const std::size_t end = text.find('\n', at);
        std::string found = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!found.empty() && found.back() == '\r') found.pop_back();
        return found;
    };
    static const char kFirstWord[] = "AimingPlugin ";
    // sizeof minus 1 leaves out the terminating NUL, so only the prefix's characters are compared.
    if (text.compare(0, sizeof kFirstWord - 1, kFirstWord) != 0) return;  // not the plugin's log
    report.logStarted = line(0);
    // The search includes the newline, so only lines that start with "verdict: " match; each match
    // overwrites the last, and at + 1 skips the newline.
    for (std::size_t at = text.find("\nverdict: "); at != std::string::npos; at = text.find("\nverdict: ", at + 1))
        report.logVerdict = line(at + 1);
}

// Shared by every check in Parse that finds the file ending too early.
const char kCutShort[] = "it is cut short: the file ends before its headers do (a broken download or copy?)";

}  // namespace

// Returns "" on success or the reason Windows would not start the file; pieces_ is cleared so a
// second Parse starts from nothing.
std::string ExecutableImage::Parse(std::unique_ptr<ByteSource> bytes) {
    bytes_ = std::move(bytes);
    pieces_.clear();
    const std::uint64_t fileSize = bytes_->Size();
    unsigned char dos[0x40];
    // Only two bytes are needed here, so a short file that starts with MZ is reported as cut short
    // instead of as no program.
    if (fileSize < 2 || !bytes_->ReadAt(0, dos, 2) || dos[0] != 'M' || dos[1] != 'Z')
        return "it is not a Windows program (it does not start as one)";
    if (fileSize < sizeof dos || !bytes_->ReadAt(0, dos, sizeof dos)) return kCutShort;
    // The signature, the file header, and the optional header with its
    // data directories: read as far as the file holds them, whatever
    // SizeOfOptionalHeader says (a short one ends inside the fields, and the
    // section table begins there).
    const std::uint64_t nt = U32(dos + 0x3C);
    // 24 bytes of signature and file header, the 96 fixed bytes of the optional header, then 16
    // data directories of 8 bytes; zeroed so fields the file lacks read as 0.
    unsigned char head[24 + 96 + 16 * 8] = {};
    // nt is the header offset at 0x3C; comparing nt with fileSize first keeps fileSize - nt from
    // wrapping.
    if (nt > fileSize || fileSize - nt < 24 || !bytes_->ReadAt(nt, head, 24)) return kCutShort;
    if (std::memcmp(head, "PE\0\0", 4) != 0) return "it is an old DOS program, not a Windows one";
    const std::uint32_t machine = U16(head + 4);
    const std::uint32_t sectionCount = U16(head + 6);
    const std::uint32_t optionalSize = U16(head + 20);
    const std::uint32_t characteristics = U16(head + 22);
    // 0x8664 is x64 and 0xAA64 is ARM64; 0x14C, the only machine accepted, is 32-bit x86.
    if (machine == 0x8664 || machine == 0xAA64)
        return "it is a 64-bit program: the game is a 32-bit one, and the plugin works only in that";
    if (machine != 0x14C) {
        char text[128];
        std::snprintf(text, sizeof text, "it is a program for another kind of processor (machine 0x%04X)", machine);
        return text;
    }
    const std::uint64_t optionalAt = nt + 24;
    // optionalAt is within the file by the check above, so this never wraps; it is capped at the
    // 224 bytes the buffer holds.
    const std::uint64_t held = std::min<std::uint64_t>(fileSize - optionalAt, sizeof head - 24);
    // 96 bytes reach NumberOfRvaAndSizes at offset 92, the last fixed field read below.
    if (held < 96 || !bytes_->ReadAt(optionalAt, head + 24, static_cast<std::size_t>(held))) return kCutShort;
    const unsigned char* optional = head + 24;
    // 0x10B is the PE32 magic; a PE32+ (64-bit) optional header has another.
    if (U16(optional) != 0x10B)
        return "it is a 64-bit program: the game is a 32-bit one, and the plugin works only in that";
    // 0x2000 is the DLL flag in the file header's characteristics.
    if (characteristics & 0x2000) return "it is a DLL, not a program: name the game's .exe";
    // PE32 offsets: ImageBase 28, SectionAlignment 32, FileAlignment 36, SizeOfImage 56,
    // SizeOfHeaders 60, DllCharacteristics 70, NumberOfRvaAndSizes 92.
    base_ = U32(optional + 28);
    const std::uint32_t sectionAlignment = U32(optional + 32);
    const std::uint32_t fileAlignment = U32(optional + 36);
    const std::uint32_t imageSize = U32(optional + 56);
    const std::uint32_t headersSize = U32(optional + 60);
    const std::uint32_t dllCharacteristics = U16(optional + 70);
    const std::uint32_t directories = U32(optional + 92);
    // A data directory counts where the optional header holds it.
    const auto directory = [&](std::uint32_t index, std::uint32_t& rva, std::uint32_t& size) {
        // Directory i ends 8(i+1) bytes past the fixed fields: the import directory (1) fills
        // bytes 104 to 111, so end is 112; it must lie within the count, SizeOfOptionalHeader and
        // the bytes read, or it gives 0 and 0.
        const std::uint32_t end = 96 + 8 * (index + 1);
        const bool there = index < directories && end <= optionalSize && end <= held;
        rva = there ? U32(optional + end - 8) : 0;
        size = there ? U32(optional + end - 4) : 0;
    };
    // Directory 1 is the import table, 5 the base relocations.
    directory(1, importRva_, importSize_);
    std::uint32_t relocationsRva = 0, relocationsSize = 0;
    directory(5, relocationsRva, relocationsSize);
    // Movable only when the dynamic-base flag (0x40) is set, relocations are not stripped (0x1)
    // and a relocation directory exists.
    mayMove_ = (dllCharacteristics & 0x40) && !(characteristics & 0x1) && relocationsRva && relocationsSize;

    // What the loader refuses.
    if (sectionCount > kMostSections)
        return NotStarted("it has %u sections, and Windows takes at most %u", sectionCount, kMostSections);
    // The table starts where SizeOfOptionalHeader says, not where the bytes read above end.
    const std::uint64_t tableAt = optionalAt + optionalSize;
    unsigned char table[kMostSections * 40];
    // The subtraction runs only after tableAt is known to be within the file.
    if (tableAt > fileSize || fileSize - tableAt < 40ull * sectionCount ||
        !bytes_->ReadAt(tableAt, table, 40 * sectionCount))
        return kCutShort;
    if (headersSize > imageSize)
        return NotStarted("its headers (SizeOfHeaders 0x%X) are larger than the whole program (SizeOfImage 0x%X)",
                          headersSize, imageSize);
    // SizeOfImage rounded up to a page: 0x12345 gives 0x13000.
    const std::uint64_t imageEnd = RoundUp(imageSize, kPage);
    // Written as a subtraction so base plus image end cannot overflow; the image must end at or
    // below 0xFFFFFFFF.
    if (imageEnd > 0xFFFFFFFFull - base_)
        return NotStarted("its image (SizeOfImage 0x%X) would not fit in memory", imageSize);
    // Fits 32 bits by the check just above.
    size_ = static_cast<std::uint32_t>(imageEnd);
    // Sections aligned to less than a page are mapped as the file lays them
    // out: only a file laid out as the image is taken.
    const bool fileLayout = sectionAlignment < kPage;
    // An alignment of a page or more must be a multiple of 0x1000: 0x1800 is refused.
    if (!fileLayout && sectionAlignment % kPage)
        return NotStarted(
            "its sections are aligned to 0x%X bytes, which is no whole number of pages (0x1000 bytes each)",
            sectionAlignment);
    if (fileLayout && fileAlignment != sectionAlignment)
        return NotStarted(
            "its sections are aligned to less than a page (0x%X), which Windows takes only when the file is aligned "
            "alike (here 0x%X)",
            sectionAlignment, fileAlignment);
    // The file size rounded up to 512: a file of 0x10301 bytes gives 0x10400; section data may
    // reach into that last unit.
    const std::uint64_t fileEnd = RoundUp(fileSize, kSector);
    // The headers: their pages, from the start of the file (with a layout
    // of the file's own, the whole image is).
    Piece headers{0, static_cast<std::uint32_t>(fileLayout ? imageEnd : RoundUp(headersSize, kPage)), 0, 0, false};
    // SizeOfHeaders 0x400 gives a page-long piece with 0x400 bytes of file data.
    headers.fileSize =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(headers.size, fileLayout ? fileSize : headersSize));
    pieces_.push_back(headers);
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        const unsigned char* entry = table + 40 * i;
        // Section header fields: VirtualSize 8, VirtualAddress 12, SizeOfRawData 16,
        // PointerToRawData 20; characteristics at 36.
        const std::uint32_t virtualSize = U32(entry + 8), address = U32(entry + 12);
        const std::uint32_t rawSize = U32(entry + 16), rawOffset = U32(entry + 20);
        const std::string name = SectionName(entry);
        if (fileLayout && address != rawOffset)
            return NotStarted(
                "its sections are aligned to less than a page, which Windows takes only when the file is laid out as "
                "the image, and section %u (%s) is not (address 0x%X, file offset 0x%X)",
                i + 1, name.c_str(), address, rawOffset);
        if (!fileLayout && address % kPage)
            return NotStarted("section %u (%s) does not start on a page boundary (address 0x%X)", i + 1, name.c_str(),
                              address);
        // Checked for both layouts, since address 0 would cover the headers piece.
        if (address == 0)
            return NotStarted("section %u (%s) starts at address 0, over the program's headers", i + 1, name.c_str());
        // VirtualSize, or the raw size when it is 0, rounded to a page: 0x1234 gives 0x2000; both
        // 0 gives 0, and the piece is left out below.
        const std::uint64_t inMemory = RoundUp(virtualSize ? virtualSize : rawSize, kPage);
        // address is widened to 64 bits by inMemory, so the sum cannot wrap.
        if (address + inMemory > imageEnd)
            return NotStarted(
                "a section reaches past the end of the program's image: section %u (%s), 0x%llX bytes "
                "from 0x%X, past SizeOfImage 0x%X",
                i + 1, name.c_str(), static_cast<unsigned long long>(inMemory), address, imageSize);
        // With page alignment the file offset is rounded down to 512: 0x3FF becomes 0x200.
        Piece piece{address, static_cast<std::uint32_t>(inMemory),
                    fileLayout ? rawOffset : rawOffset / kSector * kSector, 0,
                    (U32(entry + 36) & 0x20000020u) != 0};  // MEM_EXECUTE or CNT_CODE
        // From the offset rounded down to the end rounded up, both to 512,
        // counted in 32 bits as the loader counts: a raw size whose rounded
        // end wraps past 4 GB gives no data at all. A section whose file
        // offset is 0 has none either (uninitialised data).
        const std::uint32_t unit = fileLayout ? 1 : static_cast<std::uint32_t>(kSector);
        // Sums in 32 bits: raw size 0x1F0 at offset 0x410 gives 0x1F0 + 0x10 + 0x1FF = 0x3FF, so
        // 0x200; raw size 0xFFFFFF00 at offset 0 wraps to 0xFF, so 0.
        const std::uint32_t rawSpan =
            static_cast<std::uint32_t>(rawSize + (rawOffset % unit) + (unit - 1)) / unit * unit;
        // File data never exceeds the section's pages.
        piece.fileSize = rawOffset ? static_cast<std::uint32_t>(std::min<std::uint64_t>(rawSpan, inMemory)) : 0;
        // Data must start inside the file and end within the file rounded up to 512.
        if (piece.fileSize && (rawOffset >= fileSize || piece.fileOffset + piece.fileSize > fileEnd))
            return NotStarted(
                "section %u (%s) holds data past the end of the file: it is cut short (a broken download or copy?)",
                i + 1, name.c_str());
        // Pieces with no pages are left out, so Read and Executable never see them.
        if (piece.size) pieces_.push_back(piece);
    }
    // The empty string is success.
    return "";
}

// address is virtual; below the base the subtraction wraps to a large value that the range check
// rejects. Returns false when the range leaves the image or a file read fails.
bool ExecutableImage::Read(std::uint32_t address, void* into, std::uint32_t size) const {
    const std::uint32_t rva = address - base_;
    // The range must end within the image; a zero-byte read at the very end is accepted.
    if (rva > size_ || size_ - rva < size) return false;
    auto* out = static_cast<unsigned char*>(into);
    // Bytes no piece covers, and those past any file data, read as zeros.
    std::memset(out, 0, size);
    const std::uint64_t begin = rva, end = std::uint64_t{rva} + size;
    const std::uint64_t fileSize = bytes_->Size();
    // In the table's order: a later section's file data over an earlier
    // one's pages, with zeros to the end of its last page of data. What a
    // section has no data for the loader leaves as it was: zeros, or an
    // earlier section's bytes.
    for (const Piece& piece : pieces_) {
        // The pages a piece's data touches: 0x200 bytes of data in a 0x3000-byte piece give
        // 0x1000, so the other two pages keep what earlier pieces left there.
        const std::uint64_t written = std::min<std::uint64_t>(RoundUp(piece.fileSize, kPage), piece.size);
        const std::uint64_t from = std::max<std::uint64_t>(begin, piece.address);
        const std::uint64_t to = std::min<std::uint64_t>(end, std::uint64_t{piece.address} + written);
        if (from >= to) continue;
        // This piece replaces earlier pieces' bytes over its written pages.
        std::memset(out + (from - begin), 0, static_cast<std::size_t>(to - from));
        const std::uint64_t dataTo = std::min<std::uint64_t>(to, std::uint64_t{piece.address} + piece.fileSize);
        if (from >= dataTo) continue;
        // What lies past the file's end (in its last 512-byte unit) reads as zeros.
        const std::uint64_t offset = piece.fileOffset + (from - piece.address);
        // Data past the file's end, within its last 512-byte unit, stays zero.
        const std::uint64_t held = offset < fileSize ? std::min(dataTo - from, fileSize - offset) : 0;
        if (held && !bytes_->ReadAt(offset, out + (from - begin), static_cast<std::size_t>(held))) return false;
    }
    return true;
}

// True when the last piece in table order that covers the address is executable, matching Read's
// later-over-earlier order; the headers piece never is.
bool ExecutableImage::Executable(std::uint32_t address) const {
    const std::uint32_t rva = address - base_;
    if (rva >= size_) return false;
    bool executable = false;
    for (const Piece& piece : pieces_)
        if (rva - piece.address < piece.size) executable = piece.executable;
    return executable;
}

namespace {

// A NUL-terminated name of at most 63 characters at `address` ("" where none).
std::string NameAt(const host::GameImage& image, std::uint32_t address) {
    // Reads one byte at a time until a NUL, 63 characters or an unreadable byte, so a name cut by
    // the image's end comes back partial; unprintable bytes become '?'.
    std::string name;
    for (char c = 0; name.size() < 63 && image.Read(address + static_cast<std::uint32_t>(name.size()), &c, 1) && c;)
        name += c >= 0x20 && c < 0x7F ? c : '?';
    return name;
}

}  // namespace

// slot is the virtual address of an import slot; returns "library!function", "#ordinal" for the
// function when imported by number, or "" when no descriptor's table reaches the slot.
std::string ExecutableImage::ImportAt(std::uint32_t slot) const {
    const std::uint32_t slotRva = slot - base_;
    if (!importRva_ || slotRva >= size_) return "";
    // The import descriptors, up to the empty one that ends them.
    for (std::uint32_t d = 0; d < 1024; ++d) {
        unsigned char descriptor[20];
        if (!Read(base_ + importRva_ + 20 * d, descriptor, sizeof descriptor)) return "";
        // Descriptor fields: the name table (OriginalFirstThunk) at 0, the DLL name at 12, the
        // slot table (FirstThunk) at 16.
        const std::uint32_t names = U32(descriptor), dll = U32(descriptor + 12), slots = U32(descriptor + 16);
        if (!names && !dll && !slots) return "";
        // The slot must be at or after this table's start, on a 4-byte step, within 16384 entries:
        // slots at 0x2000 and a slot at 0x200C give index 3.
        if (slotRva < slots || (slotRva - slots) % 4 || (slotRva - slots) / 4 >= 16384) continue;
        // The slot is this DLL's when the table reaches it: no empty slot before it.
        const std::uint32_t index = (slotRva - slots) / 4;
        std::vector<unsigned char> table(4 * (index + 1));
        // The name table, or the slot table itself when there is none.
        if (!Read(base_ + (names ? names : slots), table.data(), static_cast<std::uint32_t>(table.size()))) continue;
        bool reached = true;
        // A zero entry at or before the index ends the table first, and the next descriptor is
        // tried.
        for (std::uint32_t k = 0; k <= index && reached; ++k) reached = U32(&table[4 * k]) != 0;
        if (!reached) continue;
        const std::uint32_t entry = U32(&table[4 * index]);
        // The high bit marks an ordinal in the low 16 bits; otherwise the entry points at a 2-byte
        // hint followed by the name.
        std::string function =
            entry & 0x80000000u ? "#" + std::to_string(entry & 0xFFFF) : NameAt(*this, base_ + entry + 2);
        std::string library = NameAt(*this, base_ + dll);
        // Placeholders stand in for names that could not be read.
        return (library.empty() ? std::string("a DLL") : library) + "!" + (function.empty() ? "?" : function);
    }
    return "";
}

// Either the .exe extension, or the file's first two bytes are MZ.
bool LooksLikeProgram(const std::string& path) {
    if (HasExtension(path, ".exe")) return true;
    const FileBytes start = ReadFileBytes(path, 2);
    return start.read && start.bytes == "MZ";
}

// Fills the report step by step; each early return leaves the later fields at their defaults, and
// program stays false.
GameReport CheckGameFile(const std::string& path) {
    GameReport report;
    report.path = path;
    OpenedFile file = OpenFile(path);
    report.fullPath = file.fullPath;
    report.folder = FolderOf(file.fullPath);
    // A missing file gets advice about naming the game; other failures keep the opener's reason.
    if (!file.bytes) {
        // The file's own advice speaks of settings files; a game is named.
        report.problem =
            file.missing ? "no such file: name the game's executable (the .exe in the game's folder)" : file.why;
        return report;
    }
    report.readable = true;
    // Checked before Parse reads any headers.
    if (file.bytes->Size() > kLargestProgram) {
        report.problem = "it is larger than any executable of the game (over 512 MB)";
        return report;
    }
    ExecutableImage image;
    report.problem = image.Parse(std::move(file.bytes));
    if (!report.problem.empty()) return report;
    report.program = true;
    report.imageBase = image.Base();
    report.mayMove = image.MayMove();
    report.game = host::CheckGame(image);
    // A probe index of 0 or more means a build was recognised; its 4 bytes at the rebased address
    // are shown.
    if (report.game.probe >= 0)
        report.probeBytes = HexAt(image, image.Rebase(host::kBuildProbes[report.game.probe].address), 4);
    // Five bytes: the length of a relative call at each site.
    report.aimBytes = HexAt(image, image.Rebase(host::kAimPointCallSite), 5);
    report.frameBytes = HexAt(image, image.Rebase(host::kFrameCallSite), 5);
    // Only a non-zero slot from the aim check is named.
    if (report.game.aim.slot) report.aimImport = image.ImportAt(report.game.aim.slot);
    report.dllBeside = FileExists(report.folder + "AimingPlugin.dll");
    report.settingsBeside = FileExists(report.folder + "aimingSets.dat");
    ReadLastStart(report.folder + "AimingPlugin.log", report);
    return report;
}

// Decided in this order: not a program, then undecided or active-but-movable as cannot tell, then
// works or changes nothing.
GameVerdict VerdictOf(const GameReport& report) {
    if (!report.program) return GameVerdict::NotAGame;
    if (report.game.Undecided() || (report.game.Active() && report.mayMove)) return GameVerdict::CannotTell;
    return report.game.Active() ? GameVerdict::Works : GameVerdict::ChangesNothing;
}

// "" unless the verdict is cannot tell; an undecided aim call is explained by its import when one
// was found, else by the check's own words.
std::string WhyCannotTell(const GameReport& report) {
    if (VerdictOf(report) != GameVerdict::CannotTell) return "";
    if (report.game.Undecided()) {
        if (!report.aimImport.empty())
            return "the aim call leads into a system DLL (" + report.aimImport +
                   "), which the file cannot show; the plugin decides when the game runs";
        return std::string("the aim call ") + report.game.aim.what;
    }
    return "the program asks to be movable, and the system may load it elsewhere than " +
           Hex(host::kPreferredImageBase, 8) +
           " as it starts: the plugin works where it is loaded there, and changes nothing elsewhere";
}

// The verdict's enumerator value is the exit status.
int GameExitStatus(const GameReport& report) {
    return static_cast<int>(VerdictOf(report));
}

namespace {

// The tokens JSON output uses; values outside the enumeration give "".
const char* HoldsName(host::AimSiteHolds holds) {
    switch (holds) {
        case host::AimSiteHolds::Nothing:
            return "nothing";
        case host::AimSiteHolds::NotACall:
            return "not_a_call";
        case host::AimSiteHolds::GameCall:
            return "game_call";
        case host::AimSiteHolds::EarlierGate:
            return "plugin_gate";
        case host::AimSiteHolds::ModCall:
            return "mod_call";
        case host::AimSiteHolds::ModJump:
            return "mod_jump";
        case host::AimSiteHolds::OtherGameFunction:
            return "other_game_function";
        case host::AimSiteHolds::BranchIntoImage:
            return "branch_into_game";
        case host::AimSiteHolds::NoCodeThere:
            return "no_code_there";
        case host::AimSiteHolds::ThroughImportSlot:
            return "through_import_slot";
        case host::AimSiteHolds::OutOfImage:
            return "out_of_image";
    }
    return "";
}

const char* HoldsName(host::FrameSiteHolds holds) {
    switch (holds) {
        case host::FrameSiteHolds::NoFrameCall:
            return "no_frame_call";
        case host::FrameSiteHolds::NotACall:
            return "not_a_call";
        case host::FrameSiteHolds::GameCall:
            return "game_call";
        case host::FrameSiteHolds::ModCall:
            return "mod_call";
    }
    return "";
}

// What the frame call holds, in a player's words.
std::string FrameWords(const GameReport& r) {
    // The site's bytes are added in parentheses only when they were read.
    const std::string bytes = r.frameBytes.empty() ? "" : " (" + r.frameBytes + ")";
    switch (r.game.frame.holds) {
        case host::FrameSiteHolds::NoFrameCall:
            return "not looked at: " + std::string(host::WhyNoFrameHook(r.game.frame.holds));
        case host::FrameSiteHolds::NotACall:
            return "not a 5-byte call" + bytes;
        case host::FrameSiteHolds::GameCall:
            return "calls the game's frame function" + bytes;
        case host::FrameSiteHolds::ModCall:
            return "calls out of the game's image, another mod's hook" + bytes;
    }
    return "";
}

// "on", or "off" with the reason in parentheses.
std::string OnOff(bool on, const std::string& whyNot) {
    return on ? "on" : "off (" + whyNot + ")";
}

}  // namespace

namespace {

// What the log beside the game says of the plugin's last start there.
std::string LastStart(const GameReport& r) {
    // "" when no log of the plugin's was found beside the game.
    if (r.logStarted.empty()) return "";
    return "its log beside the game, from the last start (" + r.logStarted + "):\n  " +
           (r.logVerdict.empty() ? std::string("no verdict: that start did not get to its end") : r.logVerdict) + "\n";
}

}  // namespace

std::string FormatGameText(const GameReport& r) {
    // An unreadable file or one that is no program gets one line of problem and the full path
    // looked at.
    if (!r.readable || !r.program)
        return r.path + ": " + (r.readable ? "not the game: " : "cannot be read: ") + r.problem + "\n  (looked at " +
               r.fullPath + ")\n";
    const host::GameCheck& g = r.game;
    std::string out = "checked game " + r.fullPath + "\n";
    out += "  a 32-bit Windows program, loaded at " + Hex(r.imageBase, 8);
    out += g.atPreferredBase ? " as the game's code expects"
                             : ", not at " + Hex(host::kPreferredImageBase, 8) + " where the game's code expects it";
    out += "\n";
    // Away from the expected base, nothing past the first lines is reported.
    if (!g.atPreferredBase)
        return out + "the plugin in this game: not active (" + g.WhyInactive() +
               ": a changed or repacked executable?); it would change nothing in it\n" + LastStart(r);
    if (g.probe >= 0)
        out += "  build " + std::to_string(g.build) + ", known by its bytes at " +
               Hex(host::kBuildProbes[g.probe].address) + " (" + r.probeBytes + ")\n";
    else
        out += "  build not recognised: none of the " +
               std::to_string(sizeof host::kBuildProbes / sizeof host::kBuildProbes[0]) +
               " known builds' marks is in it\n";
    // A known import replaces the aim check's words.
    const std::string aimWhat =
        r.aimImport.empty() ? std::string(g.aim.what)
                            : "leads into a system DLL (" + r.aimImport + "); the plugin decides when the game runs";
    out += "  aim call (at " + Hex(host::kAimPointCallSite) + "): " + aimWhat +
           (r.aimBytes.empty() ? std::string() : " (" + r.aimBytes + ")") + "\n";
    out += "  frame call (at " + Hex(host::kFrameCallSite) + "): " + FrameWords(r) + "\n";
    // Cannot tell sends the reader to the log instead of listing features.
    if (VerdictOf(r) == GameVerdict::CannotTell)
        return out + "the plugin in this game: cannot tell from the file: " + WhyCannotTell(r) + "\n" +
               "with AimingPlugin.dll beside the game, its log says what it did:\n  log: " + r.folder +
               "AimingPlugin.log\n" + LastStart(r);
    if (!g.Active())
        return out + "the plugin in this game: not active (" + g.WhyInactive() +
               "); it would change nothing in it: no settings, no weapon offsets, no toggle\n" + LastStart(r);
    // The same reason is given for both the toggle and the reload being off.
    const std::string frameWhy = host::WhyNoFrameHook(g.frame.holds);
    out += "the plugin in this game:\n";
    out += "  settings: on (aimingSets.dat is applied as the game starts)\n";
    out += "  weapon offsets: " + OnOff(g.WeaponOffsets(), g.aim.WhyNoOffsets()) + "\n";
    out += "  aim toggle: " + OnOff(g.ToggleAndReload(), frameWhy) + "\n";
    out += "  live reload: " +
           (g.ToggleAndReload() ? std::string("on, unless line 1 of the settings file is 0")
                                : "off (" + frameWhy + "): the settings file is read once, as the game starts") +
           "\n";
    out += "with AimingPlugin.dll beside the game (" +
           std::string(r.dllBeside ? "it is there now" : "it is not there yet") + "):\n";
    out += "  settings file: " + r.folder + "aimingSets.dat" + (r.settingsBeside ? "" : " (not there yet)") + "\n";
    out += "  log: " + r.folder + "AimingPlugin.log\n";
    return out + LastStart(r);
}

// Strings go through JsonString; status is the exit status, so scripts get the verdict both ways.
std::string FormatGameJson(const GameReport& r) {
    const host::GameCheck& g = r.game;
    std::string out = "{\n  \"game\": " + JsonString(r.path) + ",\n  \"fullPath\": " + JsonString(r.fullPath) +
                      ",\n  \"readable\": " + (r.readable ? "true" : "false") +
                      ",\n  \"program\": " + (r.program ? "true" : "false") +
                      ",\n  \"status\": " + std::to_string(GameExitStatus(r));
    // A file that is no program ends with its problem and nothing more.
    if (!r.program) return out + ",\n  \"problem\": " + JsonString(r.problem) + "\n}\n";
    out += ",\n  \"imageBase\": " + JsonString(Hex(r.imageBase, 8));
    out += ",\n  \"atExpectedBase\": " + std::string(g.atPreferredBase ? "true" : "false");
    out += ",\n  \"mayMove\": " + std::string(r.mayMove ? "true" : "false");
    // null when no build was recognised.
    out += ",\n  \"build\": " + (g.probe >= 0 ? std::to_string(g.build) : std::string("null"));
    // Call sites are listed only at the expected base.
    if (g.atPreferredBase) {
        out += ",\n  \"aimCall\": {\"address\": " + JsonString(Hex(host::kAimPointCallSite)) +
               ", \"bytes\": " + JsonString(r.aimBytes) + ", \"holds\": " + JsonString(HoldsName(g.aim.holds)) +
               ", \"what\": " + JsonString(g.aim.what) + "}";
        out += ",\n  \"frameCall\": {\"address\": " + JsonString(Hex(host::kFrameCallSite)) +
               ", \"bytes\": " + JsonString(r.frameBytes) + ", \"holds\": " + JsonString(HoldsName(g.frame.holds)) +
               "}";
    }
    const std::string frameWhy = host::WhyNoFrameHook(g.frame.holds);
    const bool cannotTell = VerdictOf(r) == GameVerdict::CannotTell;
    if (!r.aimImport.empty()) out += ",\n  \"aimCallImport\": " + JsonString(r.aimImport);
    out += ",\n  \"verdict\": " +
           JsonString(cannotTell   ? "cannot_tell"
                      : g.Active() ? "works"
                                   : "changes_nothing") +
           ",\n  \"cannotTell\": " + JsonString(WhyCannotTell(r));
    // active is null when the file cannot tell; whyNoToggle stays empty unless the plugin is
    // active.
    out += ",\n  \"plugin\": {\"active\": " +
           std::string(cannotTell   ? "null"
                       : g.Active() ? "true"
                                    : "false") +
           ", \"whyNot\": " + JsonString(g.WhyInactive()) + ", \"settings\": " + (g.Active() ? "true" : "false") +
           ", \"weaponOffsets\": " + (g.WeaponOffsets() ? "true" : "false") +
           ", \"toggle\": " + (g.ToggleAndReload() ? "true" : "false") +
           ", \"liveReload\": " + (g.ToggleAndReload() ? "true" : "false") +
           ", \"whyNoToggle\": " + JsonString(g.Active() ? frameWhy : "") + "}";
    // lastStart is null when no plugin log was found.
    out += ",\n  \"settingsFile\": " + JsonString(r.folder + "aimingSets.dat") +
           ",\n  \"settingsFileThere\": " + (r.settingsBeside ? "true" : "false") +
           ",\n  \"log\": " + JsonString(r.folder + "AimingPlugin.log") +
           ",\n  \"pluginThere\": " + (r.dllBeside ? "true" : "false") + ",\n  \"lastStart\": " +
           (r.logStarted.empty()
                ? std::string("null")
                : "{\"log\": " + JsonString(r.logStarted) + ", \"verdict\": " + JsonString(r.logVerdict) + "}") +
           "\n}\n";
    return out;
}

}  // namespace checker
