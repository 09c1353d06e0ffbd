#include "module.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace host {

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
    *error = "cannot load module: " + module_.error();
    return false;
  }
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
  name->assign(info->Name, strnlen(info->Name, sizeof(info->Name)));
  *flags = info->Flags;
  return true;
}

namespace {

constexpr const char* kModuleName = "Quorvix.rpi";

std::string ProgramFolder() {
  char exe[PATH_MAX];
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
  const size_t parent = program.size() > 1 ? program.rfind('/', program.size() - 2) : std::string::npos;
  if (parent != std::string::npos && !subdir.empty()) {
    folders.push_back(program.substr(0, parent + 1) + subdir + "/");
  }
  return folders;
}

}  // namespace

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
  return std::string(kModuleName) + " beside this program, else in " + QUORVIX_PLUGIN_DIR;
}

}  // namespace host
