/*
 * Writes a minidump by hand. Every stream's file offset is computed up front from fixed structure
 * sizes. The writes then follow strictly in order: header, directory, system info, the one thread,
 * the exception with its context, the module list and names, the memory list, and finally the
 * stack and code bytes. DumpFile only appends and counts bytes, so each offset computed in
 * WriteCrashDump holds only if the writes keep the same sequence and sizes. Memory is probed page
 * by page first, so the ranges listed are the readable ones, and any later read failure is written
 * as zeros to keep the sizes.
 */
#include "plugin/CrashDump.h"

#include <cpuid.h>
#include <dbghelp.h>

#include <cstring>
#include <cwchar>

namespace plugin {

namespace {

// Every RVA in WriteCrashDump is summed from these sizes, so a different size would shift every
// later stream.
static_assert(sizeof(MINIDUMP_HEADER) == 32 && sizeof(MINIDUMP_DIRECTORY) == 12, "minidump layout");
static_assert(sizeof(MINIDUMP_SYSTEM_INFO) == 56 && sizeof(MINIDUMP_THREAD) == 48, "minidump layout");
static_assert(sizeof(MINIDUMP_MODULE) == 108 && sizeof(MINIDUMP_EXCEPTION_STREAM) == 168, "minidump layout");
static_assert(sizeof(MINIDUMP_MEMORY_DESCRIPTOR) == 16 && sizeof(CONTEXT) == 716, "minidump layout");

// The stack saved runs from ESP toward the stack base, at most this many bytes.
constexpr std::uint32_t kMaxStackBytes = 256 * 1024;
constexpr std::uint32_t kCodeBytes = 256;  // around the faulting instruction, each way

// The file, written in order; `at` is where the next byte goes (its RVA).
class DumpFile {
public:
    // Does not close the handle; WriteCrashDump closes it after the last write.
    explicit DumpFile(HANDLE file) : file_(file) {}
    void Write(const void* bytes, std::size_t size) {
        DWORD done = 0;
        // Only the first failure is kept, and later writes are skipped, but at_ still advances so
        // the planned offsets stay consistent.
        if (error_ == 0 && !WriteFile(file_, bytes, static_cast<DWORD>(size), &done, nullptr)) error_ = GetLastError();
        at_ += static_cast<std::uint32_t>(size);
    }
    // Memory of the process, a page at a time.
    void WriteMemory(std::uint32_t address, std::uint32_t size) {
        std::uint8_t page[4096];
        for (std::uint32_t done = 0; done < size;) {
            const std::uint32_t n = size - done < sizeof page ? size - done : sizeof page;
            // An unreadable chunk is written as zeros, so the file still holds exactly `size`
            // bytes where the memory list says.
            if (!ReadMemory(address + done, page, n)) std::memset(page, 0, n);
            Write(page, n);
            done += n;
        }
    }
    std::uint32_t At() const { return at_; }
    DWORD Error() const { return error_; }

private:
    HANDLE file_;
    std::uint32_t at_ = 0;
    DWORD error_ = 0;
};

// How much of [address, address + size) can be read from its start, a page at a time.
std::uint32_t ReadableLength(std::uint32_t address, std::uint32_t size) {
    std::uint8_t probe;
    std::uint32_t length = 0;
    while (length < size) {
        // pageEnd is the next 4 KiB boundary: for address + length = 0x1FF0 it is 0x2000, a step
        // of 0x10. One probed byte per page is enough because access is granted per page.
        const std::uint32_t pageEnd = ((address + length) | 0xFFF) + 1;
        const std::uint32_t step = pageEnd - (address + length);
        // Stops at the first unreadable page, so only the readable head counts. With address
        // 0x1FF0 and size 0x30, a readable first page and an unreadable one at 0x2000 give 0x10.
        if (!ReadMemory(address + length, &probe, 1)) break;
        length += step < size - length ? step : size - length;
    }
    return length;
}

HANDLE CreateDumpFile(const wchar_t* stem, const SYSTEMTIME& t, wchar_t (&path)[kPathCapacity]) {
    // Tries up to nine names. The first has no counter and the rest end in -2 to -9; the first
    // format ignores the extra argument.
    for (int n = 1; n <= 9; ++n) {
        wchar_t suffix[64];
        std::swprintf(suffix, 64,
                      n == 1 ? L"-crash-%04u-%02u-%02u-%02u%02u%02u.dmp" : L"-crash-%04u-%02u-%02u-%02u%02u%02u-%d.dmp",
                      t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, n);
        const std::size_t stemLength = std::wcslen(stem), suffixLength = std::wcslen(suffix);
        // The stem, the suffix and the terminating NUL must all fit in path.
        if (stemLength + suffixLength + 1 > kPathCapacity) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return INVALID_HANDLE_VALUE;
        }
        std::wmemcpy(path, stem, stemLength);
        std::wmemcpy(path + stemLength, suffix, suffixLength + 1);
        HANDLE file =
            CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // CREATE_NEW fails with ERROR_FILE_EXISTS when the name is taken, the only error that
        // moves on to the next name. Success or any other error returns at once.
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    // All nine names are taken, so the last error left is ERROR_FILE_EXISTS.
    return INVALID_HANDLE_VALUE;
}

// The system, from the process block (PEB+0xA4 the major version, +0xA8
// the minor, +0xAC the build, +0xB0 the platform) and the processor.
MINIDUMP_SYSTEM_INFO SystemInfo(std::uint32_t csdRva) {
    MINIDUMP_SYSTEM_INFO info = {};
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    info.ProcessorArchitecture = system.wProcessorArchitecture;
    info.ProcessorLevel = system.wProcessorLevel;
    info.ProcessorRevision = system.wProcessorRevision;
    info.NumberOfProcessors = static_cast<UCHAR>(system.dwNumberOfProcessors);
    info.ProductType = VER_NT_WORKSTATION;
    std::uint32_t peb = 0;
    // On 32-bit Windows, FS:0x30 holds the address of the process block.
    __asm__("movl %%fs:0x30, %0" : "=r"(peb));
    std::uint32_t version[4] = {};
    // If the block cannot be read, the version fields stay zero.
    if (ReadMemory(peb + 0xA4, version, sizeof version)) {
        info.MajorVersion = version[0];
        info.MinorVersion = version[1];
        // Only the low 16 bits of that word are kept as the build number.
        info.BuildNumber = version[2] & 0xFFFF;
        info.PlatformId = version[3];
    }
    info.CSDVersionRva = csdRva;
    unsigned a = 0, b = 0, c = 0, d = 0;
    // CPUID leaf 0 returns the vendor string in EBX, EDX, ECX, which is why they are stored in
    // that order.
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        info.Cpu.X86CpuInfo.VendorId[0] = b;
        info.Cpu.X86CpuInfo.VendorId[1] = d;
        info.Cpu.X86CpuInfo.VendorId[2] = c;
    }
    // Leaf 1 gives the version signature in EAX and the feature flags in EDX.
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        info.Cpu.X86CpuInfo.VersionInformation = a;
        info.Cpu.X86CpuInfo.FeatureInformation = d;
    }
    return info;
}

}  // namespace

DWORD WriteCrashDump(const wchar_t* stem, const CrashScene& scene, const LoadedModules& modules,
                     wchar_t (&path)[kPathCapacity]) {
    path[0] = L'\0';
    HANDLE handle = CreateDumpFile(stem, scene.time, path);
    // Falls back to ERROR_CANNOT_MAKE so a failure never returns 0, which callers read as success.
    if (handle == INVALID_HANDLE_VALUE) return GetLastError() ? GetLastError() : ERROR_CANNOT_MAKE;
    DumpFile file(handle);
    const CONTEXT& context = *scene.context;
    // ESP rounded down to a multiple of 4; from there up to the stack base is the live stack.
    const std::uint32_t stackStart = static_cast<std::uint32_t>(context.Esp) & ~3u;
    // A stack base at or below ESP gives no stack range.
    std::uint32_t stackSize = scene.stackBase > stackStart ? scene.stackBase - stackStart : 0;
    if (stackSize > kMaxStackBytes) stackSize = kMaxStackBytes;
    stackSize = ReadableLength(stackStart, stackSize);
    const std::uint32_t codeStart = static_cast<std::uint32_t>(context.Eip) - kCodeBytes;
    // The 512 bytes from EIP - 256 to EIP + 256 are kept whole or not at all, so one unreadable
    // page drops the code range.
    const std::uint32_t codeSize = ReadableLength(codeStart, 2 * kCodeBytes) == 2 * kCodeBytes ? 2 * kCodeBytes : 0;
    // ranges is 0, 1 or 2, and the memory list size and the offsets after it depend on it.
    const int ranges = (stackSize ? 1 : 0) + (codeSize ? 1 : 0);

    // The layout: header, directory, then each stream, then the strings and
    // memory they point to.
    constexpr std::uint32_t kStreams = 6;
    // With the sizes asserted above, the offsets come out as: directory at 32, system info at 104,
    // empty string at 160, thread list at 168, exception at 220, context at 388, module list at
    // 1104.
    const std::uint32_t directoryRva = sizeof(MINIDUMP_HEADER);
    const std::uint32_t systemRva = directoryRva + kStreams * sizeof(MINIDUMP_DIRECTORY);
    const std::uint32_t csdRva = systemRva + sizeof(MINIDUMP_SYSTEM_INFO);
    const std::uint32_t threadsRva = csdRva + 8;  // an empty MINIDUMP_STRING, padded
    // The thread list is a 4-byte count followed by one MINIDUMP_THREAD.
    const std::uint32_t exceptionRva = threadsRva + 4 + sizeof(MINIDUMP_THREAD);
    const std::uint32_t contextRva = exceptionRva + sizeof(MINIDUMP_EXCEPTION_STREAM);
    const std::uint32_t modulesRva = contextRva + sizeof(CONTEXT);
    std::uint32_t namesSize = 0;
    // Each name is a 4-byte length, the UTF-16 characters and a 2-byte NUL, rounded up to 4 bytes:
    // a 5-character name takes 4 + 10 + 2 = 16. The two module loops below must use this same
    // formula.
    for (int i = 0; i < modules.count; ++i)
        namesSize += (4 + 2 * static_cast<std::uint32_t>(std::wcslen(modules.list[i].wideName)) + 2 + 3) & ~3u;
    const std::uint32_t namesRva = modulesRva + 4 + modules.count * sizeof(MINIDUMP_MODULE);
    const std::uint32_t memoryListRva = namesRva + namesSize;
    // Stack bytes follow the descriptors and the code bytes follow the stack, the order in which
    // they are written at the end.
    const std::uint32_t stackRva = memoryListRva + 4 + ranges * sizeof(MINIDUMP_MEMORY_DESCRIPTOR);
    const std::uint32_t codeRva = stackRva + stackSize;

    MINIDUMP_HEADER header = {};
    header.Signature = 0x504D444D;  // "MDMP"
    header.Version = MINIDUMP_VERSION;
    header.NumberOfStreams = kStreams;
    header.StreamDirectoryRva = directoryRva;
    FILETIME now;
    SystemTimeToFileTime(&scene.time, &now);
    // Turns the scene's FILETIME into seconds since 1970 by subtracting the 1601-to-1970 offset in
    // 100-ns ticks, then dividing by 10^7.
    header.TimeDateStamp = static_cast<ULONG32>(
        ((static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime) - 116444736000000000ull) /
        10000000ull);
    header.Flags = MiniDumpNormal;
    file.Write(&header, sizeof header);
    // The sixth entry is UnusedStream with no data, so NumberOfStreams = kStreams still matches
    // the directory's size.
    const MINIDUMP_DIRECTORY directory[kStreams] = {
        {SystemInfoStream, {sizeof(MINIDUMP_SYSTEM_INFO), systemRva}},
        {ThreadListStream, {4 + sizeof(MINIDUMP_THREAD), threadsRva}},
        {ExceptionStream, {sizeof(MINIDUMP_EXCEPTION_STREAM), exceptionRva}},
        {ModuleListStream, {4 + modules.count * static_cast<ULONG32>(sizeof(MINIDUMP_MODULE)), modulesRva}},
        {MemoryListStream, {4 + ranges * static_cast<ULONG32>(sizeof(MINIDUMP_MEMORY_DESCRIPTOR)), memoryListRva}},
        {UnusedStream, {0, 0}},
    };
    file.Write(directory, sizeof directory);
    const MINIDUMP_SYSTEM_INFO system = SystemInfo(csdRva);
    file.Write(&system, sizeof system);
    // An empty MINIDUMP_STRING: zero length, then the NUL and padding to 8 bytes, matching
    // threadsRva = csdRva + 8.
    const std::uint32_t emptyString[2] = {0, 0};
    file.Write(emptyString, sizeof emptyString);

    const ULONG32 threadCount = 1;
    file.Write(&threadCount, 4);
    MINIDUMP_THREAD thread = {};
    thread.ThreadId = scene.thread;
    std::uint32_t teb = 0;
    // FS:0x18 holds the TEB address of the thread running this code.
    __asm__("movl %%fs:0x18, %0" : "=r"(teb));
    thread.Teb = teb;
    thread.Stack.StartOfMemoryRange = stackStart;
    // An empty stack range gets RVA 0 rather than an offset with no bytes behind it.
    thread.Stack.Memory = {stackSize, stackSize ? stackRva : 0};
    // The thread and the exception stream both point at the single CONTEXT written right after the
    // exception stream.
    thread.ThreadContext = {sizeof(CONTEXT), contextRva};
    file.Write(&thread, sizeof thread);

    MINIDUMP_EXCEPTION_STREAM exception = {};
    exception.ThreadId = scene.thread;
    const EXCEPTION_RECORD& record = *scene.record;
    exception.ExceptionRecord.ExceptionCode = record.ExceptionCode;
    exception.ExceptionRecord.ExceptionFlags = record.ExceptionFlags;
    // Nested record pointers are stored as addresses only; the records they point to are not
    // written.
    exception.ExceptionRecord.ExceptionRecord = reinterpret_cast<std::uintptr_t>(record.ExceptionRecord);
    exception.ExceptionRecord.ExceptionAddress = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
    // Capped at 15, the size of the parameter array in the minidump record.
    exception.ExceptionRecord.NumberParameters = record.NumberParameters < 15 ? record.NumberParameters : 15;
    for (ULONG32 i = 0; i < exception.ExceptionRecord.NumberParameters; ++i)
        exception.ExceptionRecord.ExceptionInformation[i] = record.ExceptionInformation[i];
    exception.ThreadContext = {sizeof(CONTEXT), contextRva};
    file.Write(&exception, sizeof exception);
    // Must follow the exception stream directly, at contextRva.
    file.Write(&context, sizeof context);

    const ULONG32 moduleCount = static_cast<ULONG32>(modules.count);
    file.Write(&moduleCount, 4);
    std::uint32_t nameRva = namesRva;
    for (int i = 0; i < modules.count; ++i) {
        const LoadedModule& m = modules.list[i];
        MINIDUMP_MODULE module = {};
        module.BaseOfImage = m.base;
        // Image size is the module's end minus its base.
        module.SizeOfImage = m.end - m.base;
        module.CheckSum = m.checksum;
        module.TimeDateStamp = m.timeStamp;
        module.ModuleNameRva = nameRva;
        file.Write(&module, sizeof module);
        // Advances by the same rounded size that namesSize was summed with, so each ModuleNameRva
        // lands where the next loop writes that name.
        nameRva += (4 + 2 * static_cast<std::uint32_t>(std::wcslen(m.wideName)) + 2 + 3) & ~3u;
    }
    for (int i = 0; i < modules.count; ++i) {
        const LoadedModule& m = modules.list[i];
        const std::uint32_t bytes = 2 * static_cast<std::uint32_t>(std::wcslen(m.wideName));
        file.Write(&bytes, 4);
        file.Write(m.wideName, bytes);
        const std::uint32_t padding = 0;  // the NUL, then up to a whole word
        // Writes the NUL plus padding, 2 to 4 zero bytes: a 10-byte name ends at 14 and gets 2, an
        // 8-byte one ends at 12 and gets 4.
        file.Write(&padding, ((4 + bytes + 2 + 3) & ~3u) - 4 - bytes);
    }

    const ULONG32 rangeCount = static_cast<ULONG32>(ranges);
    file.Write(&rangeCount, 4);
    // Descriptors are written only for the ranges present, stack first, matching rangeCount and
    // the stackRva then codeRva order.
    if (stackSize) {
        const MINIDUMP_MEMORY_DESCRIPTOR stack = {stackStart, {stackSize, stackRva}};
        file.Write(&stack, sizeof stack);
    }
    if (codeSize) {
        const MINIDUMP_MEMORY_DESCRIPTOR code = {codeStart, {codeSize, codeRva}};
        file.Write(&code, sizeof code);
    }
    // A size of zero writes nothing, so a missing range leaves no bytes.
    file.WriteMemory(stackStart, stackSize);
    file.WriteMemory(codeStart, codeSize);
    CloseHandle(handle);
    // Returns 0 if every write succeeded, otherwise the first write error; the handle is closed
    // either way.
    return file.Error();
}

}  // namespace plugin
