// A render plugin module loaded the way an application loads one: dlopen,
// then both entry points looked up by their exported names (the support
// layer's loader, loaded_module.h), with the tool's checks and messages.
#ifndef QUORVIX_HOST_MODULE_H
#define QUORVIX_HOST_MODULE_H

#include <stdint.h>

#include <string>

#include "loaded_module.h"
#include "render_plugin.h"

namespace host {

class PluginModule {
 public:
  PluginModule() = default;
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  // Loads the module at `path` and finds both entry points. On failure
  // `error` says what is wrong (without the path) and nothing stays loaded.
  bool Load(const std::string& path, std::string* error);

  // Uses entry points that are already in this process (a scaler linked
  // into the program, as the fuzzers do) instead of a module file; `name`
  // stands for the module's path in messages.
  void UseEntryPoints(const EntryPoints& entry, const std::string& name) {
    entry_ = entry;
    path_ = name;
  }

  const std::string& path() const { return path_; }

  // The display name (at most the record's 60 bytes, up to its NUL) and the
  // flags word, read through RenderPluginGetInfo.
  bool ReadInfo(std::string* name, uint32_t* flags, std::string* error) const;

  // One frame. Calls for distinct records and buffers may run on several
  // threads at once.
  void Output(RenderPluginOutputParams* params) const { entry_.output(params); }

 private:
  Module module_;
  std::string path_;
  EntryPoints entry_;
};

// The module to load when none is named: Quorvix.rpi beside the running
// program, else in the folder `cmake --install` puts it in (the one
// configured, then the same folder below the program's own prefix, for an
// installed tree that was moved). Empty if none is there; `searched` then
// lists the places looked at.
std::string FindDefaultModule(std::string* searched);

// Where FindDefaultModule looks, for the help text.
std::string DefaultModulePlaces();

}  // namespace host

#endif  // QUORVIX_HOST_MODULE_H
