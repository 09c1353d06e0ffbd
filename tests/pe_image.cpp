/*
 * Loads a 32-bit PE DLL into an anonymous mapping so that its exports can be called in-process.
 * Load reads the whole file into memory and checks the headers and section layout through Bytes.
 * It then maps and copies the image, refuses directories it cannot honour, and hands the mapped
 * image to Relocate and ReadExports. Last it sets page protections and runs the entry point. Every
 * refusal goes through Fail, which records the message and unmaps, so a failed Load leaves nothing
 * mapped. Unload runs the detach before Unmap, because the entry point's code lives in the
 * mapping.
 */
#include "pe_image.h"

#if defined(QUORVIX_HAVE_PE_IMAGE)

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// The parts of the PE32 format this loader reads. All fields are little
// endian and naturally aligned, as they are on i386, so the records are
// copied straight out of the file.
constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kFileRelocsStripped = 0x0001;
constexpr uint16_t kFileDll = 0x2000;
constexpr uint32_t kSectionExecute = 0x20000000;
constexpr uint32_t kSectionRead = 0x40000000;
constexpr uint32_t kSectionWrite = 0x80000000;
constexpr uint16_t kRelocationAbsolute = 0;
constexpr uint16_t kRelocationHighLow = 3;
constexpr uint32_t kProcessDetach = 0;
constexpr uint32_t kProcessAttach = 1;

// Indices into the data directory array; kDirectories is that array's length and caps how many
// entries are read.
enum Directory {
  kExports = 0,
  kImports = 1,
  kRelocations = 5,
  kTls = 9,
  kLoadConfig = 10,
  kBoundImports = 11,
  kImportAddresses = 12,
  kDelayImports = 13,
  kDotNet = 14,
  kDirectories = 16,
};

struct FileHeader {
  uint16_t machine;
  uint16_t numberOfSections;
  uint32_t timeDateStamp;
  uint32_t pointerToSymbolTable;
  uint32_t numberOfSymbols;
  uint16_t sizeOfOptionalHeader;
  uint16_t characteristics;
};

// The optional header up to its data directories.
struct OptionalHeader {
  uint16_t magic;
  uint8_t linkerVersion[2];
  uint32_t sizeOfCode;
  uint32_t sizeOfInitializedData;
  uint32_t sizeOfUninitializedData;
  uint32_t addressOfEntryPoint;
  uint32_t baseOfCode;
  uint32_t baseOfData;
  uint32_t imageBase;
  uint32_t sectionAlignment;
  uint32_t fileAlignment;
  uint16_t versions[6];
  uint32_t win32VersionValue;
  uint32_t sizeOfImage;
  uint32_t sizeOfHeaders;
  uint32_t checkSum;
  uint16_t subsystem;
  uint16_t dllCharacteristics;
  uint32_t stackAndHeap[4];
  uint32_t loaderFlags;
  uint32_t numberOfRvaAndSizes;
};

struct DataDirectory {
  uint32_t rva;
  uint32_t size;
};

struct SectionHeader {
  char name[8];
  uint32_t virtualSize;
  uint32_t virtualAddress;
  uint32_t sizeOfRawData;
  uint32_t pointerToRawData;
  uint32_t pointerToRelocations;
  uint32_t pointerToLineNumbers;
  uint16_t numberOfRelocations;
  uint16_t numberOfLineNumbers;
  uint32_t characteristics;
};

struct ExportDirectory {
  uint32_t characteristics;
  uint32_t timeDateStamp;
  uint16_t version[2];
  uint32_t name;
  uint32_t ordinalBase;
  uint32_t numberOfFunctions;
  uint32_t numberOfNames;
  uint32_t addressOfFunctions;
  uint32_t addressOfNames;
  uint32_t addressOfNameOrdinals;
};

struct ImportDescriptor {
  uint32_t originalFirstThunk;
  uint32_t timeDateStamp;
  uint32_t forwarderChain;
  uint32_t name;
  uint32_t firstThunk;
};

// The records are filled by memcpy of the whole struct, so any padding the compiler added would
// shift every field after it.
static_assert(sizeof(FileHeader) == 20, "file header layout");
static_assert(sizeof(OptionalHeader) == 96, "optional header layout");
static_assert(sizeof(SectionHeader) == 40, "section header layout");
static_assert(sizeof(ExportDirectory) == 40, "export directory layout");
static_assert(sizeof(ImportDescriptor) == 20, "import descriptor layout");

// Bounds-checked reads from bytes the file supplied: the file itself, or the
// image mapped from it. Offsets are 64-bit so that no sum of two 32-bit
// fields wraps around.
struct Bytes {
  const uint8_t* data;
  size_t size;

  // Checking offset first and then comparing count with size - offset avoids an addition that
  // could overflow. For example, size 100, offset 96, count 8 gives 8 <= 4, which is false.
  bool Has(uint64_t offset, uint64_t count) const { return offset <= size && count <= size - offset; }

  template <typename T>
  bool Read(uint64_t offset, T* out) const {
    if (!Has(offset, sizeof(T))) return false;
    std::memcpy(out, data + offset, sizeof(T));
    return true;
  }

  // The NUL-terminated string at `offset`; false when it runs off the end.
  bool ReadString(uint64_t offset, std::string* out) const {
    // memchr is limited to the bytes left, so an unterminated string fails instead of reading on.
    // A NUL right at offset yields true with an empty string.
    if (offset >= size) return false;
    const void* end = std::memchr(data + offset, 0, size - offset);
    if (end == nullptr) return false;
    const size_t length = static_cast<const uint8_t*>(end) - (data + offset);
    out->assign(reinterpret_cast<const char*>(data + offset), length);
    return true;
  }
};

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

uint64_t RoundUp(uint64_t value, uint64_t alignment) {
  // Alignment must be nonzero. Callers pass the page size or sectionAlignment, which is checked
  // against the page size before its first use here. For example, 0x400 rounded to 0x1000 gives
  // 0x1000.
  return (value + alignment - 1) / alignment * alignment;
}

std::string NameOf(const SectionHeader& section) {
  return std::string(section.name, strnlen(section.name, sizeof(section.name)));
}

// The bytes a section takes in the image: VirtualSize, or the raw size when
// the linker left VirtualSize zero.
uint32_t Extent(const SectionHeader& section) {
  return section.virtualSize != 0 ? section.virtualSize : section.sizeOfRawData;
}

// Only the read, write and execute bits count; a section with none of them becomes PROT_NONE.
int Protection(uint32_t characteristics) {
  return ((characteristics & kSectionRead) ? PROT_READ : 0) |
         ((characteristics & kSectionWrite) ? PROT_WRITE : 0) |
         ((characteristics & kSectionExecute) ? PROT_EXEC : 0);
}

}  // namespace

bool PeImage::Load(const char* path) {
  // A previously loaded image gets its detach call and is unmapped before anything of the new file
  // is read.
  Unload();
  error_.clear();
  std::ifstream inFile(path, std::ios::binary);
  if (!inFile) return Fail(std::string("cannot open the file: ") + std::strerror(errno));
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(inFile)),
                                  std::istreambuf_iterator<char>());
  const Bytes in{file.data(), file.size()};

  // DOS header, "PE\0\0", file header, optional header, data directories.
  uint16_t mz;
  uint32_t pe;
  // The 32-bit offset of the PE signature sits at 0x3C, so a file needs at least 0x40 bytes to
  // pass this check.
  if (!in.Read(0, &mz) || !in.Read(0x3C, &pe)) return Fail("file too short for the DOS header");
  if (mz != 0x5A4D) return Fail("no MZ signature: not a PE file");
  uint32_t signature;
  if (!in.Read(pe, &signature)) return Fail("file too short for the PE signature at " + Hex(pe));
  if (signature != 0x4550) return Fail("no PE signature at " + Hex(pe));
  FileHeader fh;
  // The sum is widened so that a PE offset near 0xFFFFFFFF cannot wrap to a small offset.
  if (!in.Read(uint64_t{pe} + 4, &fh)) return Fail("file too short for the file header");
  if (fh.machine != kMachineI386) return Fail("machine " + Hex(fh.machine) + ", not i386 (0x14c)");
  if ((fh.characteristics & kFileDll) == 0) {
    return Fail("not a DLL: characteristics " + Hex(fh.characteristics));
  }
  const uint64_t optional = uint64_t{pe} + 4 + sizeof(fh);
  OptionalHeader oh;
  // The declared optional header size must lie inside the file, as well as its fixed 96-byte part.
  if (!in.Has(optional, fh.sizeOfOptionalHeader) || !in.Read(optional, &oh)) {
    return Fail("file too short for the optional header");
  }
  if (oh.magic != kMagicPe32) return Fail("optional header magic " + Hex(oh.magic) + ", not PE32 (0x10b)");
  const uint32_t directoryCount = std::min<uint32_t>(oh.numberOfRvaAndSizes, kDirectories);
  // directoryCount is at most 16, so the product cannot overflow. For example, a declared size of
  // 96 + 8*15 = 216 bytes with 16 directories needs 224 bytes and is refused.
  if (fh.sizeOfOptionalHeader < sizeof(oh) + directoryCount * sizeof(DataDirectory)) {
    return Fail("optional header of " + std::to_string(fh.sizeOfOptionalHeader) +
                " bytes, too small for its data directories");
  }
  DataDirectory directories[kDirectories] = {};
  for (uint32_t i = 0; i < directoryCount; ++i) {
    // The result is not checked because the checks above already place every directory read inside
    // the file.
    in.Read(optional + sizeof(oh) + i * sizeof(DataDirectory), &directories[i]);
  }

  // Section table.
  const uint64_t table = optional + fh.sizeOfOptionalHeader;
  if (!in.Has(table, uint64_t{fh.numberOfSections} * sizeof(SectionHeader))) {
    return Fail("file too short for the section table");
  }
  std::vector<SectionHeader> sections(fh.numberOfSections);
  for (size_t i = 0; i < sections.size(); ++i) in.Read(table + i * sizeof(SectionHeader), &sections[i]);

  // The layout: headers, then sections in ascending order, each starting on
  // a section boundary, all inside SizeOfImage, raw data inside the file.
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  if (oh.sectionAlignment < page || oh.sectionAlignment % page != 0) {
    return Fail("section alignment " + Hex(oh.sectionAlignment) + " is not a multiple of the page size " +
                Hex(page));
  }
  if (oh.sizeOfHeaders == 0 || oh.sizeOfHeaders > oh.sizeOfImage) {
    return Fail("headers of " + Hex(oh.sizeOfHeaders) + " bytes do not fit SizeOfImage " +
                Hex(oh.sizeOfImage));
  }
  if (!in.Has(0, oh.sizeOfHeaders)) return Fail("file too short for the headers");
  // freeRva is the lowest RVA the next section may start at; sections must therefore come in
  // ascending order without overlap. For example, with headers of 0x400 and alignment 0x1000, the
  // first section must start at 0x1000 or later. A section at 0x1000 with extent 0x1234 then moves
  // freeRva to 0x3000.
  uint64_t freeRva = RoundUp(oh.sizeOfHeaders, oh.sectionAlignment);
  for (const SectionHeader& s : sections) {
    const std::string where = "section " + NameOf(s);
    if (s.virtualAddress % oh.sectionAlignment != 0 || s.virtualAddress < freeRva) {
      return Fail(where + " at " + Hex(s.virtualAddress) + " is misaligned or overlaps what comes before");
    }
    // This keeps the section copy and its mprotect inside the mapping.
    if (uint64_t{s.virtualAddress} + Extent(s) > oh.sizeOfImage) {
      return Fail(where + " ends past SizeOfImage " + Hex(oh.sizeOfImage));
    }
    // With no raw data, the pointer is never used and is not checked.
    if (s.sizeOfRawData != 0 && !in.Has(s.pointerToRawData, s.sizeOfRawData)) {
      return Fail("file too short for " + where + "'s raw data");
    }
    freeRva = RoundUp(uint64_t{s.virtualAddress} + Extent(s), oh.sectionAlignment);
  }
  if (fh.characteristics & kFileRelocsStripped) {
    return Fail("relocations stripped: cannot load away from the preferred base " + Hex(oh.imageBase));
  }
  const uint32_t entry = oh.addressOfEntryPoint;
  // The entry point must fall within the extent of an executable section. Writing the test as
  // entry - virtualAddress < Extent avoids an overflowing sum.
  if (entry != 0 && std::none_of(sections.begin(), sections.end(), [entry](const SectionHeader& s) {
        return (s.characteristics & kSectionExecute) && entry >= s.virtualAddress &&
               entry - s.virtualAddress < Extent(s);
      })) {
    return Fail("entry point " + Hex(entry) + " outside the executable sections");
  }

  // Map; the fresh mapping is all zeros, so what the file leaves out of a
  // section (the rest of VirtualSize) is zero-filled already.
  preferredBase_ = oh.imageBase;
  imageSize_ = oh.sizeOfImage;
  // size_ becomes the page-rounded mapping length, while imageSize_ stays the exact SizeOfImage
  // that bounds every image read.
  if (!Map(RoundUp(oh.sizeOfImage, page))) return false;
  std::memcpy(base_, file.data(), oh.sizeOfHeaders);
  for (const SectionHeader& s : sections) {
    // Raw data past VirtualSize, which is file-alignment padding, is not copied. A section whose
    // raw data is shorter than its extent keeps zeros in the rest.
    const uint32_t copied = std::min(s.sizeOfRawData, Extent(s));
    if (copied != 0) std::memcpy(base_ + s.virtualAddress, file.data() + s.pointerToRawData, copied);
  }

  // What needs more than this loader does.
  const Bytes image{base_, imageSize_};
  // Imports are looked up in the mapped image because directory RVAs are image offsets. Any
  // nonzero import entry refuses the load; the DLL name is read only for the message.
  const DataDirectory& imports = directories[kImports];
  if (imports.rva != 0 || imports.size != 0) {
    ImportDescriptor first;
    std::string dll;
    if (image.Read(imports.rva, &first) && image.ReadString(first.name, &dll) && !dll.empty()) {
      return Fail("imports " + dll);
    }
    return Fail("has an import table");
  }
  // A directory counts as present when either its RVA or its size is nonzero.
  const struct {
    Directory directory;
    const char* what;
  } unsupported[] = {
      {kTls, "has a TLS directory"},        {kLoadConfig, "has a load configuration directory"},
      {kBoundImports, "has bound imports"}, {kImportAddresses, "has an import address table"},
      {kDelayImports, "has delay imports"}, {kDotNet, "is a .NET assembly"},
  };
  for (const auto& u : unsupported) {
    if (directories[u.directory].rva != 0 || directories[u.directory].size != 0) return Fail(u.what);
  }

  // Relocations run while the mapping is still writable everywhere, and before protections are
  // applied.
  if (!Relocate(directories[kRelocations].rva, directories[kRelocations].size)) return false;
  if (!ReadExports(directories[kExports].rva, directories[kExports].size)) return false;

  // Everything starts inaccessible; the headers become read-only and each
  // section gets what its characteristics ask for.
  bool ok = mprotect(base_, size_, PROT_NONE) == 0 &&
            mprotect(base_, RoundUp(oh.sizeOfHeaders, page), PROT_READ) == 0;
  for (const SectionHeader& s : sections) {
    // A zero-extent section occupies no pages and is skipped.
    if (Extent(s) == 0) continue;
    // The && short-circuits after the first failure, so errno still comes from the mprotect call
    // that failed.
    ok = ok &&
         mprotect(base_ + s.virtualAddress, RoundUp(Extent(s), page), Protection(s.characteristics)) == 0;
  }
  if (!ok) return Fail(std::string("mprotect failed: ") + std::strerror(errno));

  if (entry != 0) {
    // entry_ is set only for an image with an entry point, so Unload calls detach only for images
    // whose attach ran.
    entry_ = reinterpret_cast<Entry>(base_ + entry);
    if (!entry_(base_, kProcessAttach, nullptr)) {
      // As on Windows, a refused attach is followed by the detach.
      entry_(base_, kProcessDetach, nullptr);
      // Clearing entry_ keeps a later Unload or the destructor from calling detach a second time.
      entry_ = nullptr;
      return Fail("entry point returned FALSE for DLL_PROCESS_ATTACH");
    }
  }
  return true;
}

void PeImage::Unload() {
  if (entry_ != nullptr) entry_(base_, kProcessDetach, nullptr);
  entry_ = nullptr;
  Unmap();
}

// This is a linear search with exact, case-sensitive string comparison; with duplicate names the
// first one wins. It returns null after Unmap because exports_ is cleared there.
void* PeImage::Find(const char* name) const {
  for (const Export& e : exports_) {
    if (e.name == name) return base_ + e.rva;
  }
  return nullptr;
}

bool PeImage::Map(uint64_t bytes) {
  // size_t is 32 bits on this target, so a page-rounded SizeOfImage near 4 GiB cannot be mapped.
  if (bytes > SIZE_MAX) return Fail("SizeOfImage " + Hex(bytes) + " too large to map");
  const size_t size = static_cast<size_t>(bytes);
  void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // When the kernel picks the preferred base, that mapping is held until a second mmap returns, so
  // the second cannot land there too. If the second mmap fails, MAP_FAILED is caught below.
  if (at == reinterpret_cast<void*>(uintptr_t{preferredBase_})) {
    // Never the preferred base: hold that mapping while taking another.
    void* elsewhere = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    munmap(at, size);
    at = elsewhere;
  }
  if (at == MAP_FAILED) return Fail("cannot map " + Hex(bytes) + " bytes: " + std::strerror(errno));
  base_ = static_cast<uint8_t*>(at);
  size_ = size;
  return true;
}

bool PeImage::Relocate(uint32_t rva, uint32_t bytes) {
  if (rva == 0 && bytes == 0) return true;  // nothing to fix up
  const Bytes image{base_, imageSize_};
  if (!image.Has(rva, bytes)) return Fail("relocation directory outside the image");
  // The delta is computed modulo 2^32. For example, preferred base 0x10000000 and base 0xF7A00000
  // give delta 0xE7A00000, and adding it wraps each value to its new address.
  const uint32_t delta = static_cast<uint32_t>(base()) - preferredBase_;
  const uint64_t end = uint64_t{rva} + bytes;
  // Blocks of (page RVA, block size) followed by 16-bit entries: the type in
  // the top 4 bits, the offset into the page in the low 12.
  for (uint64_t block = rva; block < end;) {
    uint32_t pageRva, blockSize;
    // A block size of at least 8 guarantees the loop advances. A size within what remains keeps
    // each block inside the directory.
    if (end - block < 8 || !image.Read(block, &pageRva) || !image.Read(block + 4, &blockSize) ||
        blockSize < 8 || blockSize > end - block) {
      return Fail("relocation block at " + Hex(block) + " overruns the relocation directory");
    }
    // Entries are 2 bytes each; an odd trailing byte in a block is ignored.
    for (uint64_t at = block + 8; at + 2 <= block + blockSize; at += 2) {
      uint16_t item = 0;  // inside the block, which lies inside the image
      image.Read(at, &item);
      const uint16_t type = item >> 12;
      // For example, item 0x3123 gives type 3 (HIGHLOW) and target pageRva + 0x123.
      const uint64_t target = uint64_t{pageRva} + (item & 0xFFF);
      if (type == kRelocationAbsolute) continue;
      if (type != kRelocationHighLow) {
        return Fail("relocation type " + std::to_string(type) + " at " + Hex(target) +
                    ": only ABSOLUTE and HIGHLOW are handled");
      }
      uint32_t value;
      // The 4-byte target must lie within SizeOfImage, so the patch stays in the image. memcpy
      // handles a target that is not 4-byte aligned.
      if (!image.Read(target, &value)) return Fail("relocation at " + Hex(target) + " outside the image");
      value += delta;
      std::memcpy(base_ + target, &value, sizeof(value));
    }
    block += blockSize;
  }
  return true;
}

bool PeImage::ReadExports(uint32_t rva, uint32_t bytes) {
  if (rva == 0 && bytes == 0) return true;  // exports nothing
  const Bytes image{base_, imageSize_};
  ExportDirectory dir;
  // The declared directory range and the 40-byte record are checked separately.
  if (!image.Has(rva, bytes) || !image.Read(rva, &dir)) return Fail("export directory outside the image");
  // Name i goes with ordinal table entry i, an index into the address table.
  for (uint32_t i = 0; i < dir.numberOfNames; ++i) {
    uint32_t nameRva, address;
    uint16_t index;
    std::string name;
    if (!image.Read(dir.addressOfNames + uint64_t{i} * 4, &nameRva) ||
        !image.ReadString(nameRva, &name) ||
        !image.Read(dir.addressOfNameOrdinals + uint64_t{i} * 2, &index) ||
        index >= dir.numberOfFunctions ||
        !image.Read(dir.addressOfFunctions + uint64_t{index} * 4, &address) || address == 0 ||
        address >= imageSize_) {
      return Fail("export " + std::to_string(i) + " leads outside the image");
    }
    // An address inside the export directory is the text "DLL.name" of an
    // export that another DLL provides.
    if (address >= rva && address - rva < bytes) {
      std::string target;
      image.ReadString(address, &target);
      return Fail("forwards " + name + " to " + target);
    }
    // Exports are kept as RVAs; Find adds the current base.
    exports_.push_back({name, address});
  }
  return true;
}

bool PeImage::Fail(const std::string& why) {
  // Fail does not touch entry_; the one caller that ran the entry point clears entry_ itself
  // first.
  error_ = why;
  Unmap();
  return false;
}

void PeImage::Unmap() {
  // size_ is the rounded length that was passed to mmap.
  if (base_ != nullptr) munmap(base_, size_);
  base_ = nullptr;
  size_ = 0;
  exports_.clear();
}

#endif  // QUORVIX_HAVE_PE_IMAGE
