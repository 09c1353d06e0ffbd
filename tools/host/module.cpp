/*
 * Loads a render plugin module through the support layer's Module and reads its info record.
 * Before loading, it checks that the path is a regular file; after loading, it checks that both
 * entry points are present. When the loader refuses a file, the file's header is read to tell a
 * Windows DLL, or an ELF module for another processor or word size, from other failures. It also
 * looks for the default module in a fixed order of folders.
 */
#include "module.h"

#include <elf.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace host {
namespace {

// The processors a module file may be built for, as its header names them.
struct Machine {
  uint16_t elf;  // e_machine
  uint16_t pe;   // a PE file's machine field; 0 if none
  const char* name;
};
constexpr Machine kMachines[] = {
    {EM_X86_64, 0x8664, "x86-64"},
    {EM_386, 0x014C, "x86 (32-bit)"},
    {EM_AARCH64, 0xAA64, "ARM64 (aarch64)"},
    {EM_ARM, 0x01C4, "32-bit ARM"},
    {EM_RISCV, 0x5064, "RISC-V"},
    {EM_PPC64, 0, "64-bit PowerPC"},
    {EM_S390, 0, "IBM Z (s390x)"},
    {EM_MIPS, 0, "MIPS"},
    {EM_LOONGARCH, 0x6264, "LoongArch"},
};

// This program's processor (0: one not told apart, where the loader's
// own words stand).
constexpr uint16_t kThisMachine =
#if defined(__x86_64__)
    EM_X86_64;
#elif defined(__i386__)
    EM_386;
#elif defined(__aarch64__)
    EM_AARCH64;
#elif defined(__arm__)
    EM_ARM;
#else
    0;
#endif
// Compared with the file's EI_CLASS byte: ELFCLASS64 in a 64-bit build.
constexpr unsigned char kThisClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

// Looks the code up in the PE or ELF column. Code 0 never matches, so rows without a PE number are
// not found by accident. An unknown code such as 0x1234 reads "the machine numbered 0x1234".
std::string MachineName(uint16_t code, bool pe) {
  for (const Machine& m : kMachines) {
    if ((pe ? m.pe : m.elf) == code && code != 0) return m.name;
  }
  char number[16];
  snprintf(number, sizeof(number), "0x%04X", code);
  return std::string("the machine numbered ") + number;
}

// Least significant byte first, as in PE headers and little-endian ELF.
uint16_t Little16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

// Why a module file that the loader refused is not for this program, told
// from its header: a Windows DLL, or a module built for another processor
// or word size. Empty when the header does not say.
std::string ForeignModule(const std::string& path) {
  // Zeroed, so bytes past a short read compare as 0.
  unsigned char head[512] = {};
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return "";
  const size_t size = fread(head, 1, sizeof(head), file);
  fclose(file);
  // An MZ header with at least 0x40 bytes read holds, at 0x3C, the little-endian offset of the PE
  // signature.
  if (size >= 0x40 && head[0] == 'M' && head[1] == 'Z') {
    const uint32_t pe = head[0x3C] | head[0x3D] << 8 | uint32_t{head[0x3E]} << 16 |
                        uint32_t{head[0x3F]} << 24;
    std::string machine;
    // Keeps the four signature bytes and the two machine bytes within what was read; size is at
    // least 0x40 here, so size - 6 cannot wrap.
    if (pe <= size - 6 && memcmp(head + pe, "PE\0\0", 4) == 0) {
      machine = " for " + MachineName(Little16(head + pe + 4), true);
    }
    return "it is a Windows DLL" + machine +
           ", and this program loads the modules of its own system (ELF shared libraries)";
  }
  // With no known processor for this build, or no full ELF header up to e_machine (bytes 18 and
  // 19), the header gives no reason.
  if (kThisMachine == 0 || size < 20 || memcmp(head, ELFMAG, SELFMAG) != 0) return "";
  const unsigned char elfClass = head[EI_CLASS];
  // e_machine is read in the byte order that EI_DATA names.
  const uint16_t machine = head[EI_DATA] == ELFDATA2MSB ? uint16_t(head[18] << 8 | head[19])
                                                        : Little16(head + 18);
  if (machine == kThisMachine && elfClass == kThisClass) return "";
  std::string name = MachineName(machine, false);
  // The word size is added where the processor alone does not tell the two apart. For example, a
  // 32-bit x86-64 module in a 64-bit x86-64 build reads "x86-64 (32-bit)".
  if (machine == kThisMachine || (machine == EM_X86_64 && elfClass == ELFCLASS32)) {
    name += elfClass == ELFCLASS64 ? " (64-bit)" : " (32-bit)";
  }
  return "it is a module for " + name + ", and this program is " + MachineName(kThisMachine, false);
}

}  // namespace

// The checks run in this order so that each message names the first problem. stat gives the errno
// text, a non-regular file is refused before the loader sees it, and a module lacking an entry
// point is unloaded again. path_ is set only on success.
bool PluginModule::Load(const std::string& path, std::string* error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *error = std::string("cannot open module: ") + strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = "cannot open module: not a regular file";
    return false;
  }
  if (!module_.Load(path)) {
    const std::string foreign = ForeignModule(path);
    *error = "cannot load module: " + (foreign.empty() ? module_.error() : foreign);
    return false;
  }
  // Returns the name of the missing entry point, or null when both were found.
  if (const char* missing = module_.FindEntryPoints(&entry_)) {
    *error = std::string("not a render plugin: no ") + missing + " entry point";
    module_.Unload();
    return false;
  }
  path_ = path;
  return true;
}

bool PluginModule::ReadInfo(std::string* name, uint32_t* flags, std::string* error) const {
  const RenderPluginInfo* info = entry_.getInfo();
  if (info == nullptr) {
    *error = "RenderPluginGetInfo returned no record";
    return false;
  }
  // strnlen bounds the copy, so a name that fills the field without a NUL takes the whole field.
  name->assign(info->Name, strnlen(info->Name, sizeof(info->Name)));
  *flags = info->Flags;
  return true;
}

namespace {

constexpr const char* kModuleName = "Quorvix.rpi";

std::string ProgramFolder() {
  char exe[PATH_MAX];
  // readlink adds no NUL, so only its n bytes are used; erasing after the last slash keeps the
  // trailing slash.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) return "";
  std::string dir(exe, static_cast<size_t>(n));
  dir.erase(dir.rfind('/') + 1);
  return dir;
}

std::vector<std::string> ModuleFolders() {
  std::vector<std::string> folders;
  const std::string program = ProgramFolder();
  if (!program.empty()) folders.push_back(program);
  folders.push_back(std::string(QUORVIX_PLUGIN_DIR) + "/");
  // PREFIX/bin/quorvix-host -> PREFIX/lib/quorvix/
  const std::string subdir = QUORVIX_PLUGIN_SUBDIR;
  // The slash before the program folder's last component: "/opt/q/bin/" gives index 6, hence
  // "/opt/q/" + subdir + "/". An empty program folder or "/" gives npos and no third folder.
  const size_t parent = program.size() > 1 ? program.rfind('/', program.size() - 2) : std::string::npos;
  if (parent != std::string::npos && !subdir.empty()) {
    folders.push_back(program.substr(0, parent + 1) + subdir + "/");
  }
  return folders;
}

}  // namespace

// Returns the first folder, in ModuleFolders order, that holds the module as a regular file.
// `searched` is cleared first and collects only the folders tried before it.
std::string FindDefaultModule(std::string* searched) {
  searched->clear();
  for (const std::string& folder : ModuleFolders()) {
    const std::string path = folder + kModuleName;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    *searched += (searched->empty() ? "" : ", ") + folder;
  }
  return "";
}

std::string DefaultModulePlaces() {
  // Names only the program's folder and the configured folder, not the third place searched.
  return std::string(kModuleName) + " beside this program, else in " + QUORVIX_PLUGIN_DIR;
}

}  // namespace host
