// A module loaded as a host loads it, with its entry points looked up by
// name: through the platform's loader (LoadLibrary / dlopen), or, in a 32-bit
// x86 Linux test build, the 32-bit Windows DLL through the tests' own PE
// loader. quorvix-host loads modules through this too.
#ifndef QUORVIX_SUPPORT_LOADED_MODULE_H
#define QUORVIX_SUPPORT_LOADED_MODULE_H

#include <stdint.h>

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

#include "render_plugin.h"

enum class Loader { kPlatform, kPeImage };

inline const char* LoaderName(Loader loader) {
  if (loader == Loader::kPeImage) return "pe-loader";
#if defined(_WIN32)
  return "LoadLibrary";
#else
  return "dlopen";
#endif
}

// The loader the module tests use. A program built with
// QUORVIX_MODULE_LOADER_PE links the PE loader (tests/pe_image.cpp: a 32-bit
// x86 Linux program run against the Windows DLL) and loads through it;
// without, Loader::kPeImage is not available and kModuleLoader is the
// platform's.
#if defined(QUORVIX_MODULE_LOADER_PE)
#include "pe_image.h"
#if !defined(QUORVIX_HAVE_PE_IMAGE)
#error "QUORVIX_MODULE_LOADER_PE needs a 32-bit x86 Linux build, where the PE loader is compiled"
#endif
constexpr Loader kModuleLoader = Loader::kPeImage;
#else
constexpr Loader kModuleLoader = Loader::kPlatform;
#endif

// The two functions a render plugin module exports.
struct EntryPoints {
  RenderPluginGetInfoFn getInfo = nullptr;
  RenderPluginOutputFn output = nullptr;
};

class Module {
 public:
  Module() = default;
  explicit Module(const std::string& path, Loader loader = Loader::kPlatform) { Load(path, loader); }
  ~Module() { Unload(); }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Loads the module at `path`, after unloading any loaded before. False,
  // with error() saying why, when it cannot be loaded. For dlopen a path
  // without a slash names a file in the current folder, not a library to
  // search the library path for; LoadLibrary looks beside the program first.
  bool Load(const std::string& path, Loader loader = Loader::kPlatform) {
    Unload();
    loader_ = loader;
    error_.clear();
    if (loader == Loader::kPeImage) {
#if defined(QUORVIX_MODULE_LOADER_PE)
      if (!image_.Load(path.c_str())) error_ = image_.error();
#else
      error_ = "the PE loader is not linked into this program";
#endif
      return error_.empty();
    }
#if defined(_WIN32)
    handle_ = LoadLibraryA(path.c_str());
    if (handle_ == nullptr) error_ = "error " + std::to_string(GetLastError());
#else
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      error_ = dlerror();
      // dlerror starts with the file name, which the caller already has.
      if (error_.compare(0, file.size() + 2, file + ": ") == 0) error_.erase(0, file.size() + 2);
    }
#endif
    return error_.empty();
  }

  void Unload() {
#if defined(QUORVIX_MODULE_LOADER_PE)
    image_.Unload();
#endif
#if defined(_WIN32)
    if (handle_ != nullptr) FreeLibrary(handle_);
#else
    if (handle_ != nullptr) dlclose(handle_);
#endif
    handle_ = nullptr;
  }

  bool loaded() const {
#if defined(QUORVIX_MODULE_LOADER_PE)
    if (loader_ == Loader::kPeImage) return image_.loaded();
#endif
    return handle_ != nullptr;
  }
  // Why the last Load failed, in the loader's words, without the path.
  const std::string& error() const { return error_; }

  template <typename Fn>
  Fn Find(const char* name) const {
    if (!loaded()) return nullptr;
    if (loader_ == Loader::kPeImage) {
#if defined(QUORVIX_MODULE_LOADER_PE)
      return reinterpret_cast<Fn>(image_.Find(name));
#else
      return nullptr;
#endif
    }
#if defined(_WIN32)
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(handle_, name)));
#else
    return reinterpret_cast<Fn>(dlsym(handle_, name));
#endif
  }

  // Both entry points, by their exported names. Returns the name of the
  // first one the module does not export, null when it exports both.
  const char* FindEntryPoints(EntryPoints* entry) const {
    entry->getInfo = Find<RenderPluginGetInfoFn>("RenderPluginGetInfo");
    entry->output = Find<RenderPluginOutputFn>("RenderPluginOutput");
    if (entry->getInfo == nullptr) return "RenderPluginGetInfo";
    if (entry->output == nullptr) return "RenderPluginOutput";
    return nullptr;
  }

#if !defined(_WIN32)
  // The addresses of the module's code that holds the export `name`: the
  // whole image for the PE loader, the executable segment for dlopen.
  bool CodeRange(const char* name, uintptr_t* begin, uintptr_t* end) const {
#if defined(QUORVIX_MODULE_LOADER_PE)
    if (loader_ == Loader::kPeImage) {
      *begin = image_.base();
      *end = image_.base() + image_.size();
      return image_.loaded();
    }
#endif
    struct Search {
      uintptr_t address, begin, end;
    } search = {reinterpret_cast<uintptr_t>(Find<void*>(name)), 0, 0};
    if (search.address == 0) return false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
          Search* s = static_cast<Search*>(data);
          for (int i = 0; i < info->dlpi_phnum; ++i) {
            const ElfW(Phdr)& segment = info->dlpi_phdr[i];
            if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
            const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
            if (s->address >= start && s->address < start + segment.p_memsz) {
              s->begin = start;
              s->end = start + segment.p_memsz;
              return 1;
            }
          }
          return 0;
        },
        &search);
    *begin = search.begin;
    *end = search.end;
    return search.end != 0;
  }
#endif

 private:
  Loader loader_ = Loader::kPlatform;
#if defined(_WIN32)
  HMODULE handle_ = nullptr;
#else
  void* handle_ = nullptr;
#endif
#if defined(QUORVIX_MODULE_LOADER_PE)
  PeImage image_;
#endif
  std::string error_;
};

#endif  // QUORVIX_SUPPORT_LOADED_MODULE_H
