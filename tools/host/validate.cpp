// quorvix-host validate: the contract of render_plugin.h checked on any
// module, from outside, with memory laid out so that a fault shows: buffers
// flush against inaccessible pages, canaries in every byte the module may not
// write, a read-only source, and a record with the host's own fields set.
//
// Each check runs in a child process (fork) that loads the module afresh; a
// signal handler in the child names the buffer and the frame a crash was
// about, and the parent reports the check as failed with the signal.
#include "validate.h"

#include <dlfcn.h>
#include <fnmatch.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "render_plugin.h"

namespace host {

namespace {

// ------------------------------------------------------------ outcomes

enum class Status { kPass, kFail, kSkip };

// The result of one check as it travels from the check to the report, across the pipe when the
// check ran in a child. The status starts as kFail, so an Outcome that nothing fills in reports a
// failure. The factor field also carries kNotLoaded.
struct Outcome {
  Status status = Status::kFail;
  std::string detail;
  int factor = 0;  // what scale-factor found
};

// Formats into a 1024-byte stack buffer, so vsnprintf cuts longer text at 1023 characters. The
// attribute lets the compiler check the arguments against the format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return text;
}

// Both set the factor to 0. Only CheckScaleFactor and LoadAndRun put anything else there
// afterwards.
Outcome Pass(std::string detail) { return {Status::kPass, std::move(detail), 0}; }
Outcome Fail(std::string detail) { return {Status::kFail, std::move(detail), 0}; }

// ------------------------------------------------------------ the module

struct Plugin {
  // Both pointers are resolved by OpenPlugin and stay null if the load fails. The checks call the
  // module only through these two pointers.
  RenderPluginGetInfoFn getInfo = nullptr;
  RenderPluginOutputFn output = nullptr;
};

// RTLD_NOW makes unresolved symbols fail here rather than at the first call inside a check.
// RTLD_LOCAL keeps the module's symbols out of the global namespace. Example: "libfoo.so" is
// opened as "./libfoo.so", and "dir/libfoo.so" is opened as given.
bool OpenPlugin(const std::string& path, Plugin* plugin, std::string* error) {
  // A name without a slash would send dlopen searching the library path.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    *error = std::string("cannot load module: ") + dlerror();
    return false;
  }
  // Both names are looked up exactly. When both are missing, the error names RenderPluginGetInfo,
  // because it is tested first.
  plugin->getInfo = reinterpret_cast<RenderPluginGetInfoFn>(dlsym(handle, "RenderPluginGetInfo"));
  plugin->output = reinterpret_cast<RenderPluginOutputFn>(dlsym(handle, "RenderPluginOutput"));
  if (plugin->getInfo == nullptr || plugin->output == nullptr) {
    *error = std::string("the module exports no ") +
             (plugin->getInfo == nullptr ? "RenderPluginGetInfo" : "RenderPluginOutput");
    return false;  // the handle stays open: the process ends soon
  }
  return true;
}

// ------------------------------------------------------------ crash reports

// What the check is doing, for a crash report; and the buffers whose
// surroundings a fault address is looked up in. Each thread keeps its own
// (the threads check calls the module from several), and the signal handler
// reads those of the thread that faulted.
thread_local char gActivity[256] = "loading the module";
// The write end of the pipe to the parent, set only in a checking child. While it stays -1
// (in-process runs), the signal handler writes nothing. Unlike the activity text and the regions,
// it is shared by all threads.
int gReportFd = -1;

// One guarded mapping registered for fault lookup. A null name marks a free slot in gRegions.
struct Region {
  uintptr_t begin = 0, end = 0;            // the whole mapping, guard pages included
  uintptr_t frameBegin = 0, frameEnd = 0;  // the bytes the module was given
  const char* name = nullptr;
  bool readOnly = false;
};
// Sixteen slots per thread. RunFrame holds two at a time. A Guarded that finds no free slot is not
// registered, and a fault in it is described as in no buffer.
thread_local Region gRegions[16];

void SetActivity(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes into the calling thread's own gActivity, cut at 255 characters.
void SetActivity(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(gActivity, sizeof(gActivity), format, args);
  va_end(args);
}

// Whether the fault was a read or a write, where the processor says so.
const char* AccessKind(void* context) {
#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
  // On x86 Linux, REG_ERR holds the page-fault error code, whose bit 1 (value 2) is set when the
  // faulting access was a write.
  const auto* uc = static_cast<const ucontext_t*>(context);
  return (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0 ? "write" : "read";
#else
  (void)context;
  // Elsewhere the kind cannot be told, so the neutral word "access" is used.
  return "access";
#endif
}

// Formats into the caller's buffer with snprintf only, allocating nothing. Because a region spans
// its guard pages, a fault in a guard page is still matched to its buffer. Example: a frame from
// 0x1000 to 0x1010 gives "just past the end" for address 0x1010, "3 bytes past the end" for
// 0x1013, and "4 bytes before the start" for 0x0FFC.
void DescribeFault(uintptr_t address, const char* access, char* text, size_t size) {
  for (const Region& r : gRegions) {
    if (r.name == nullptr || address < r.begin || address >= r.end) continue;
    if (address < r.frameBegin) {
      snprintf(text, size, "%s %zu bytes before the start of the %s", access,
               static_cast<size_t>(r.frameBegin - address), r.name);
    } else if (address >= r.frameEnd) {
      const size_t past = address - r.frameEnd;
      if (past == 0) {
        snprintf(text, size, "%s just past the end of the %s", access, r.name);
      } else {
        snprintf(text, size, "%s %zu bytes past the end of the %s", access, past, r.name);
      }
    } else if (r.readOnly) {
      snprintf(text, size, "write into the %s, which is read-only", r.name);
    } else {
      snprintf(text, size, "%s inside the %s at byte %zu", access, r.name,
               static_cast<size_t>(address - r.frameBegin));
    }
    return;
  }
  // No registered mapping holds the address; the pointer is shown as it is.
  snprintf(text, size, "%s at address %p, in no buffer the module was given", access,
           reinterpret_cast<void*>(address));
}

// In the checking child: tells the parent what the module was doing when a
// signal came, then lets the signal end the process.
void OnFatalSignal(int sig, siginfo_t* info, void* context) {
  // The fault text stays empty for signals other than SIGSEGV and SIGBUS, whose si_addr is not a
  // data address the module touched.
  char what[256] = "";
  if (sig == SIGSEGV || sig == SIGBUS) {
    DescribeFault(reinterpret_cast<uintptr_t>(info->si_addr), AccessKind(context), what,
                  sizeof(what));
  }
  char line[640];
  // Example line: "CRASH\tread just past the end of the source frame (frame 13x5, pitch 26 bytes;
  // ...)". The space appears only when there is fault text. The parent keeps the last CRASH line
  // it reads.
  const int n = snprintf(line, sizeof(line), "CRASH\t%s%s(%s)\n", what, what[0] ? " " : "",
                         gActivity);
  // n is the untruncated length, so when it reaches 640 only the 639 bytes held in the buffer are
  // written, without the newline. The parent also takes the text after the last newline as a line.
  if (gReportFd >= 0 && n > 0) {
    ssize_t ignored = write(gReportFd, line, static_cast<size_t>(n) < sizeof(line) ? n : sizeof(line) - 1);
    (void)ignored;
  }
  // Restoring the default first means the repeated fault, or the raised signal, ends the process
  // instead of entering this handler again.
  signal(sig, SIG_DFL);
  // A fault repeats when the handler returns; the others are raised again.
  if (sig != SIGSEGV && sig != SIGBUS && sig != SIGILL && sig != SIGFPE) raise(sig);
}

// SIGALRM is the child's time limit from alarm(kCheckSeconds); catching it lets the report name
// what the module was doing when time ran out.
const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGALRM};

// SA_SIGINFO gives the handler si_addr and the machine context. It is installed only in a checking
// child, and the handler resets each signal itself.
void CatchFatalSignals() {
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int sig : kFatalSignals) sigaction(sig, &action, nullptr);
}

// The words the parent puts in a failed report. RunInChild replaces the SIGALRM text with the time
// limit.
std::string SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "segmentation fault";
    case SIGBUS: return "bus error";
    case SIGILL: return "illegal instruction";
    case SIGFPE: return "arithmetic exception";
    case SIGABRT: return "aborted";
    case SIGALRM: return "no answer in time";
    default: return Format("signal %d (%s)", sig, strsignal(sig));
  }
}

// ------------------------------------------------------------ memory

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// `bytes` for the module between two inaccessible pages, flush against the
// leading one (`flushEnd` false) or the trailing one, with `margin` readable
// bytes of filler on each side when the buffer is not meant to be flush.
class Guarded {
 public:
  // Example with 4096-byte pages, 26 bytes, no margin: used 26, inner_ 4096, total_ 12288. With
  // flushEnd the data starts 26 bytes before the trailing guard page, so reading byte 26 faults.
  Guarded(size_t bytes, bool flushEnd, const char* name, size_t margin = 0) {
    page_ = PageSize();
    const size_t used = bytes + 2 * margin;
    inner_ = (used + page_ - 1) / page_ * page_;
    // Zero bytes still map one page, so mmap gets a nonzero length and the pointer handed to the
    // module has a mapping around it.
    if (inner_ == 0) inner_ = page_;
    total_ = inner_ + 2 * page_;
    void* p = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Without the layout no check can run, so the process ends with status 3. In a child this
    // reaches the parent as an exit without a result.
    if (p == MAP_FAILED) {
      perror("quorvix-host validate: mmap");
      _exit(3);
    }
    base_ = static_cast<uint8_t*>(p);
    // Only the first and the last page become inaccessible; every byte between them stays readable
    // and writable until MakeReadOnly.
    mprotect(base_, page_, PROT_NONE);
    mprotect(base_ + page_ + inner_, page_, PROT_NONE);
    // first is where the used bytes begin: ending at the trailing guard page, or starting right
    // after the leading one. data_ then skips the margin, which leaves filler on both sides of the
    // buffer.
    uint8_t* first = flushEnd ? base_ + page_ + inner_ - used : base_ + page_;
    // Every inner byte, margins and rounding slack included, starts as the same filler. Rows
    // copied at a pitch wider than the frame leave that filler in the padding between rows.
    memset(base_ + page_, 0x5A, inner_);
    data_ = first + margin;
    // Registers the buffer in the first free slot of this thread's table. frameEnd covers exactly
    // the bytes asked for, not the page rounding.
    for (Region& r : gRegions) {
      if (r.name != nullptr) continue;
      r.begin = reinterpret_cast<uintptr_t>(base_);
      r.end = r.begin + total_;
      r.frameBegin = reinterpret_cast<uintptr_t>(data_);
      r.frameEnd = r.frameBegin + bytes;
      r.name = name;
      r.readOnly = false;
      region_ = &r;
      break;
    }
  }
  // The slot is freed before the pages are unmapped. It belongs to the thread that built the
  // buffer, since the table is thread_local.
  ~Guarded() {
    if (region_ != nullptr) region_->name = nullptr;
    munmap(base_, total_);
  }
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Protects all inner pages, margins included. The region's flag makes a fault inside the frame
  // read as a write into a read-only buffer.
  void MakeReadOnly() {
    mprotect(base_ + page_, inner_, PROT_READ);
    if (region_ != nullptr) region_->readOnly = true;
  }
  uint8_t* bytes() { return data_; }
  // Every size RunFrame passes is even, and so are the source margins, so this 16-bit view starts
  // 2-byte aligned whether the buffer is flush at its start or its end.
  uint16_t* pixels() { return reinterpret_cast<uint16_t*>(data_); }

 private:
  size_t page_ = 0, inner_ = 0, total_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  Region* region_ = nullptr;
};

// ------------------------------------------------------------ frames

uint32_t Next(uint32_t* state) {
  // Xorshift with shifts 13, 17 and 5. A nonzero state never becomes zero, and the same start
  // gives the same sequence, which makes every frame reproducible.
  uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return *state = x;
}

// Pixel-art-like content: a few colours in runs, so that neighbours often
// agree; odd seeds use two values one bit apart.
std::vector<uint16_t> MakePixels(uint32_t width, uint32_t height, uint32_t seed) {
  // Two small palettes. The second has two values that differ only in the lowest bit, so a module
  // that compares pixels inexactly shows it.
  static const uint16_t kColours[] = {0x0000, 0x7BEF, 0xF800, 0x001F};
  static const uint16_t kOneBit[] = {0x1234, 0x1235};
  // The start state mixes the seed with the width and height, so equal arguments always give equal
  // pixels, which CheckImage and CheckThreads compare on. Different sizes get different content.
  uint32_t state = 0x9E3779B9u ^ (seed * 2654435761u) ^ (width << 16) ^ height;
  std::vector<uint16_t> pixels(size_t{width} * height);
  uint16_t current = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t r = Next(&state);
    // A new colour is drawn at each row start and otherwise when r % 3 is 0, about one pixel in
    // three, which leaves runs of equal neighbours. With width 0 the vector is empty, so the
    // modulo never runs.
    if (i % width == 0 || r % 3 == 0) {
      current = (seed & 1) ? kOneBit[(r >> 8) & 1] : kColours[(r >> 8) % 4];
    }
    pixels[i] = current;
  }
  return pixels;
}

// Two canary fills that no frame pixel has; the value depends on the byte's
// place, so that a shifted copy shows too.
uint16_t Canary(size_t index, int which) {
  // Example, fill 0: index 0 gives 0x43A1 and index 1 gives 0x42A3, so neighbours differ. The
  // index term repeats every 16 pixels. Frame values lie outside both fills' patterns.
  return static_cast<uint16_t>((which == 0 ? 0xC3A0 : 0x3C50) ^ (index * 0x0102 & 0x0F0F) ^ 0x8001);
}

// kMargin surrounds the source with readable filler; the two flush places put its first or last
// byte against a guard page.
enum class Place { kMargin, kFlushStart, kFlushEnd };

const char* PlaceName(Place place) {
  switch (place) {
    case Place::kFlushStart: return ", flush against the page before it";
    case Place::kFlushEnd: return ", flush against the page after it";
    default: return "";
  }
}

// Everything one module call is built from. Sizes are in pixels, and zero pitches mean rows back
// to back.
struct FrameCall {
  uint32_t width = 0, height = 0;   // source
  uint32_t sourcePitch = 0;         // pixels; 0: the width
  Place sourcePlace = Place::kMargin;
  uint32_t targetWidth = 0, targetHeight = 0;  // capacity
  uint32_t targetPitch = 0;         // pixels; 0: the capacity width
  bool targetFlushEnd = true;
  uint32_t seed = 1;
  int canary = 0;
  const char* what = "";            // for reports: "a target one column short"
};

// Values the host writes into its own fields and expects back unchanged. kTrailer is the number of
// filler bytes placed right after the record.
constexpr uint32_t kHostWord0 = 0x0DDBA11Du;
constexpr uint32_t kHostWord1 = 0xCAFEF00Du;
constexpr size_t kTrailer = 32;

// What one call left behind, copied out before RunFrame's buffers are unmapped.
struct FrameResult {
  RenderPluginOutputParams sent{};      // the record as filled
  RenderPluginOutputParams returned{};  // as it came back
  bool trailerKept = true;
  size_t targetPitch = 0;               // pixels
  std::vector<uint16_t> target;         // the whole target buffer after the call
  std::string description;              // "frame 13x5, pitch 26 bytes, ..."
};

// Pitches are reported in bytes, two per pixel. Example: a 13x5 frame at pitch 13 reads "frame
// 13x5, pitch 26 bytes".
std::string Describe(const FrameCall& c, uint32_t sourcePitch, uint32_t targetPitch) {
  return Format("frame %ux%u, pitch %u bytes%s; target %ux%u, pitch %u bytes%s%s", c.width,
                c.height, sourcePitch * 2, PlaceName(c.sourcePlace), c.targetWidth,
                c.targetHeight, targetPitch * 2, c.what[0] ? ", " : "", c.what);
}

// Lays out the source and target, makes the call and copies back what the
// module left. The target is filled with canaries first.
FrameResult RunFrame(const Plugin& plugin, const FrameCall& c) {
  // A zero pitch in the call means rows back to back, so the width stands in.
  const uint32_t sourcePitch = c.sourcePitch ? c.sourcePitch : c.width;
  const uint32_t targetPitch = c.targetPitch ? c.targetPitch : c.targetWidth;
  FrameResult result;
  result.description = Describe(c, sourcePitch, targetPitch);
  result.targetPitch = targetPitch;

  const std::vector<uint16_t> pixels = MakePixels(c.width, c.height, c.seed);
  // The last row takes only width pixels, not a full pitch, so a flush frame ends on its last
  // pixel. Example: 13x5 at pitch 15 takes 4 * 30 + 26 = 146 bytes. Zero width or height takes 0
  // bytes.
  const size_t sourceBytes =
      c.height == 0 || c.width == 0 ? 0 : (size_t{c.height} - 1) * sourcePitch * 2 + size_t{c.width} * 2;
  // kMargin keeps one pitch plus 64 bytes of readable filler on each side, so a stray read near
  // the frame does not fault there. Flush places get no margin.
  const size_t margin = c.sourcePlace == Place::kMargin ? size_t{sourcePitch} * 2 + 64 : 0;
  // Every place except kFlushStart takes the flush-end path. For kMargin the margin then keeps the
  // frame off the guard page.
  Guarded source(sourceBytes, c.sourcePlace != Place::kFlushStart, "source frame", margin);
  // Rows are copied at the source pitch; with a wider pitch the bytes between rows keep the
  // filler.
  for (uint32_t y = 0; c.width != 0 && y < c.height; ++y) {
    memcpy(source.bytes() + size_t{y} * sourcePitch * 2, pixels.data() + size_t{y} * c.width,
           size_t{c.width} * 2);
  }
  // Protection comes only after the copy, so the host can fill the buffer but a write by the
  // module faults.
  source.MakeReadOnly();

  // The target has the same shape: the last line holds only targetWidth pixels. Example: capacity
  // 29x12 at pitch 34 gives 11 * 34 + 29 = 403 pixels.
  const size_t targetPixels = c.targetHeight == 0 || c.targetWidth == 0
                                  ? 0
                                  : (size_t{c.targetHeight} - 1) * targetPitch + c.targetWidth;
  // No margin, and flush at its end by default, so a write past the last line's capacity faults at
  // once.
  Guarded target(targetPixels * 2, c.targetFlushEnd, "target");
  // Canaries fill every target pixel, including the padding after each line, so ChangedOutside and
  // RefusalFault see any write.
  for (size_t i = 0; i < targetPixels; ++i) target.pixels()[i] = Canary(i, c.canary);

  // The trailer sits right after the record in one object, so a module writing beyond the record's
  // fields changes it instead of unrelated memory.
  struct {
    RenderPluginOutputParams params;
    uint8_t trailer[kTrailer];
  } record;
  // Fills every field and the trailer with one byte, so any field not set below still holds a
  // known value.
  memset(&record, 0x77, sizeof(record));
  RenderPluginOutputParams& p = record.params;
  p.HostWord0 = kHostWord0;
  p.HostWord1 = kHostWord1;
  p.SourcePixels = source.pixels();
  p.SourcePitch = sourcePitch * 2;
  p.SourceWidth = c.width;
  p.SourceHeight = c.height;
  p.TargetPixels = target.pixels();
  p.TargetPitch = targetPitch * 2;
  p.TargetWidth = c.targetWidth;
  p.TargetHeight = c.targetHeight;
  // Preset to a value the module must replace. Example: left unchanged for a 1x1 frame, the result
  // reads 0x5EED times the frame, and CheckScaleFactor rejects it as above kMaxFactor.
  p.ResultWidth = 0x5EEDu;
  p.ResultHeight = 0x5EEDu;
  // A copy taken before the call; RecordChange compares it field by field with the record as it
  // came back.
  result.sent = p;

  // The activity is set before and after the call, so a crash report names the frame while the
  // module runs and the host's reading afterwards.
  SetActivity("%s", result.description.c_str());
  plugin.output(&p);
  SetActivity("checking what the module left (%s)", result.description.c_str());

  // The record, the trailer and the whole target, padding included, are copied now, because both
  // Guarded buffers are unmapped when RunFrame returns.
  result.returned = p;
  for (uint8_t b : record.trailer) result.trailerKept = result.trailerKept && b == 0x77;
  result.target.assign(target.pixels(), target.pixels() + targetPixels);
  return result;
}

// The first target pixel outside the width x height rectangle that is no
// longer its canary, as a report; empty when there is none.
std::string ChangedOutside(const FrameResult& r, const FrameCall& c, uint32_t width,
                           uint32_t height) {
  // Each index is split by the target pitch. Example: pitch 34 makes index 40 into (6, 1). x at or
  // past targetWidth is padding. All changes are counted, but only the first is described.
  size_t changed = 0;
  std::string first;
  for (size_t i = 0; i < r.target.size(); ++i) {
    const size_t x = i % r.targetPitch, y = i / r.targetPitch;
    if (x < width && y < height) continue;
    if (r.target[i] == Canary(i, c.canary)) continue;
    if (changed++ == 0) {
      first = Format("pixel (%zu, %zu)%s, 0x%04X -> 0x%04X", x, y,
                     x >= c.targetWidth ? " in the padding after a line" : "", Canary(i, c.canary),
                     r.target[i]);
    }
  }
  if (changed == 0) return "";
  return Format("%zu target pixel%s outside the %ux%u image changed, first %s (%s)", changed,
                changed == 1 ? "" : "s", width, height, first.c_str(), r.description.c_str());
}

// ------------------------------------------------------------ checks

struct Context {
  // factor comes from scale-factor through RunValidate; rule is set by --rule scale2x.
  Plugin plugin;
  int factor = 0;
  bool rule = false;
};

struct Size {
  uint32_t width, height;
};

// Takes the first record's pointer and bytes, writes a marker into the host's field, then calls
// RenderPluginGetInfo 100 more times, comparing each answer with the first.
Outcome CheckEntryPoints(const Context& ctx) {
  SetActivity("calling RenderPluginGetInfo");
  RenderPluginInfo* first = ctx.plugin.getInfo();
  if (first == nullptr) return Fail("RenderPluginGetInfo returned a null pointer");
  if (memchr(first->Name, 0, sizeof(first->Name)) == nullptr) {
    return Fail(Format("Name has no NUL in its %d bytes", RENDER_PLUGIN_NAME_SIZE));
  }
  // The module's own part of the record, everything before ModuleHandle; this snapshot is what
  // every later call is compared with.
  constexpr size_t kOwnBytes = offsetof(RenderPluginInfo, ModuleHandle);
  uint8_t bytes[kOwnBytes];
  memcpy(bytes, first, kOwnBytes);
  const std::string name(first->Name);
  const uint32_t flags = first->Flags;
  // The host's own field after Flags: set by the host, never by the module.
  void* const handle = reinterpret_cast<void*>(uintptr_t{0x4D6F64});
  first->ModuleHandle = handle;

  // Calls are numbered 2 to 101 in reports, so with the first there are 101. Every tenth runs a
  // 5x3 frame beforehand into a 40x24 target, room for up to 8 times.
  for (int call = 1; call <= 100; ++call) {
    if (call % 10 == 0) {
      // Frames between the calls must not change the record either.
      FrameCall c;
      c.width = 5;
      c.height = 3;
      c.targetWidth = 40;
      c.targetHeight = 24;
      RunFrame(ctx.plugin, c);
    }
    SetActivity("calling RenderPluginGetInfo (call %d)", call + 1);
    RenderPluginInfo* info = ctx.plugin.getInfo();
    // The record must live at the same address at every call, not only hold the same bytes.
    if (info != first) {
      return Fail(Format("RenderPluginGetInfo returned %p, then %p at call %d: not the same record",
                         static_cast<void*>(first), static_cast<void*>(info), call + 1));
    }
    if (memcmp(bytes, info, kOwnBytes) != 0) {
      // memcmp has found a difference, so this scan stops inside the snapshot.
      size_t at = 0;
      while (bytes[at] == reinterpret_cast<const uint8_t*>(info)[at]) ++at;
      return Fail(Format("the record's byte %zu changed from 0x%02X to 0x%02X at call %d", at,
                         bytes[at], reinterpret_cast<const uint8_t*>(info)[at], call + 1));
    }
    if (info->ModuleHandle != handle) {
      return Fail(Format("the host's field after Flags (ModuleHandle) was overwritten at call %d",
                         call + 1));
    }
  }
  std::string shown;
  // Bytes outside printable ASCII are shown as '?' so that the report stays one readable line.
  for (char ch : name) shown += (ch >= 0x20 && ch < 0x7F) ? ch : '?';
  return Pass(Format("name \"%s\", flags 0x%08X; the same record with the same bytes at 101 calls",
                     shown.c_str(), flags));
}

// Targets here have room for 8 times the frame. A larger factor fails, and every later check
// relies on this bound.
constexpr int kMaxFactor = 8;

Outcome CheckScaleFactor(const Context& ctx) {
  // Unequal widths and heights, 1x1 and odd sizes, so a factor that depends on the size shows.
  const Size sizes[] = {{8, 4}, {1, 1}, {13, 5}, {3, 7}, {64, 2}};
  int factor = 0;
  std::string seen;
  for (const Size& s : sizes) {
    FrameCall c;
    c.width = s.width;
    c.height = s.height;
    c.targetWidth = s.width * kMaxFactor;
    c.targetHeight = s.height * kMaxFactor;
    c.what = "room for 8 times the frame";
    const FrameResult r = RunFrame(ctx.plugin, c);
    const uint32_t rw = r.returned.ResultWidth, rh = r.returned.ResultHeight;
    seen += Format("%s%ux%u -> %ux%u", seen.empty() ? "" : ", ", s.width, s.height, rw, rh);
    // Example: 13x5 giving 26x10 passes with factor 2, while 26x15 fails because 2 across differs
    // from 3 down. A zero height with a nonzero width fails on the unequal quotients.
    if (rw % s.width != 0 || rh % s.height != 0 || rw / s.width != rh / s.height || rw == 0) {
      return Fail(Format("the %ux%u frame gave a %ux%u result: not one whole factor across and down "
                         "(%s)", s.width, s.height, rw, rh, r.description.c_str()));
    }
    const int f = static_cast<int>(rw / s.width);
    if (f > kMaxFactor) {
      return Fail(Format("the %ux%u frame gave a %ux%u result: more than %d times the frame",
                         s.width, s.height, rw, rh, kMaxFactor));
    }
    // A factor of 0 means no frame has been measured yet.
    if (factor != 0 && f != factor) {
      return Fail(Format("factor %d for one frame, %d for another (%s)", factor, f, seen.c_str()));
    }
    factor = f;
  }
  // The factor rides in the outcome; RunValidate passes it to every check marked needsFactor.
  Outcome o = Pass(Format("%dx, from the result sizes reported (%s)", factor, seen.c_str()));
  o.factor = factor;
  return o;
}

// Example with factor 2 and 13x5: targets of 25x10 (column short) and 26x9 (line short). Every
// target pixel must keep its canary, and the full 26x10 must still be reported.
std::string RefusalFault(const Context& ctx, bool columnShort) {
  const Size sizes[] = {{8, 4}, {13, 5}, {1, 1}, {37, 3}, {4, 9}};
  const uint32_t k = static_cast<uint32_t>(ctx.factor);
  for (const Size& s : sizes) {
    FrameCall c;
    c.width = s.width;
    c.height = s.height;
    c.targetWidth = k * s.width - (columnShort ? 1 : 0);
    c.targetHeight = k * s.height - (columnShort ? 0 : 1);
    c.what = columnShort ? "one column short" : "one line short";
    const FrameResult r = RunFrame(ctx.plugin, c);
    size_t written = 0, first = 0;
    for (size_t i = 0; i < r.target.size(); ++i) {
      // Counts every changed pixel and keeps the index of the first one for the report.
      if (r.target[i] != Canary(i, c.canary) && written++ == 0) first = i;
    }
    if (written != 0) {
      return Format("wrote %zu of the %zu pixels of a refused target, first at (%zu, %zu) (%s)",
                    written, r.target.size(), first % r.targetPitch, first / r.targetPitch,
                    r.description.c_str());
    }
    // Both result fields must give the full size the frame needs, not the target's size or zero.
    if (r.returned.ResultWidth != k * s.width || r.returned.ResultHeight != k * s.height) {
      return Format("reported %ux%u for a refused frame; the full size is %ux%u (%s)",
                    r.returned.ResultWidth, r.returned.ResultHeight, k * s.width, k * s.height,
                    r.description.c_str());
    }
  }
  return "";
}

// Column-short targets first, then line-short; five sizes each, and the first fault ends the
// check.
Outcome CheckRefusal(const Context& ctx) {
  for (bool columnShort : {true, false}) {
    const std::string fault = RefusalFault(ctx, columnShort);
    if (!fault.empty()) return Fail(fault);
  }
  return Pass("nothing written into a target one column or one line short, the full size still "
              "reported, 10 frames");
}

// The host's fields and everything after ResultHeight come back as they
// went in; only the two result fields may change.
std::string RecordChange(const FrameResult& r) {
  // Fields are compared as raw bytes with memcmp, so pointers and numbers alike must come back
  // unchanged.
  const RenderPluginOutputParams& a = r.sent;
  const RenderPluginOutputParams& b = r.returned;
// Prints both values in hex with two digits per byte of the field; example: a 4-byte field shows 8
// digits. Returns at the first changed field, in the listed order.
#define QUORVIX_FIELD(field)                                                                   \
  if (memcmp(&a.field, &b.field, sizeof(a.field)) != 0) {                                      \
    const int digits = static_cast<int>(sizeof(a.field) * 2);                                  \
    return Format(#field " was 0x%0*llX, came back 0x%0*llX (%s)", digits,                     \
                  static_cast<unsigned long long>((uintptr_t)a.field), digits,                  \
                  static_cast<unsigned long long>((uintptr_t)b.field), r.description.c_str()); \
  }
  QUORVIX_FIELD(HostWord0)
  QUORVIX_FIELD(HostWord1)
  QUORVIX_FIELD(SourcePixels)
  QUORVIX_FIELD(SourcePitch)
  QUORVIX_FIELD(SourceWidth)
  QUORVIX_FIELD(SourceHeight)
  QUORVIX_FIELD(TargetPixels)
  QUORVIX_FIELD(TargetPitch)
  QUORVIX_FIELD(TargetWidth)
  QUORVIX_FIELD(TargetHeight)
#undef QUORVIX_FIELD
  if (!r.trailerKept) {
    return Format("the %zu bytes after ResultHeight, the host's, changed (%s)", kTrailer,
                  r.description.c_str());
  }
  return "";
}

// Frames into targets larger than needed, with padded lines, between guard
// pages and filled with canaries; a read-only source; and the record checked
// after frames drawn, refused and of no lines.
Outcome CheckWrites(const Context& ctx) {
  // The sizes include one with no lines and one with no columns; each runs twice, giving 14 frames
  // before the two cases below.
  const Size sizes[] = {{13, 5}, {8, 4}, {1, 1}, {33, 7}, {5, 0}, {0, 3}, {64, 2}};
  const uint32_t k = static_cast<uint32_t>(ctx.factor);
  int frames = 0;
  for (const Size& s : sizes) {
    for (bool flushEnd : {true, false}) {
      FrameCall c;
      c.width = s.width;
      c.height = s.height;
      // In the runs whose target is flush at its start, the source rows are padded by two pixels.
      c.sourcePitch = s.width + (flushEnd ? 0 : 2);
      // Example with factor 2 and 13x5: a 29x12 target at pitch 34. Spare pixels inside the
      // capacity and the padding after each line all hold canaries.
      c.targetWidth = k * s.width + 3;
      c.targetHeight = k * s.height + 2;
      c.targetPitch = c.targetWidth + 5;
      c.targetFlushEnd = flushEnd;
      c.what = "larger than needed";
      const FrameResult r = RunFrame(ctx.plugin, c);
      // Only the factor-sized rectangle at the top left may change.
      const std::string changed = ChangedOutside(r, c, k * s.width, k * s.height);
      if (!changed.empty()) return Fail(changed);
      const std::string change = RecordChange(r);
      if (!change.empty()) return Fail(change);
      ++frames;
    }
  }
  struct Case {
    uint32_t width, height, targetWidth, targetHeight;
    const char* what;
  };
  // (A refused frame's record is the refusal check's.)
  const Case cases[] = {{13, 5, 13 * k, 5 * k, "exactly the size"}, {7, 0, 7 * k, 4, "no lines"}};
  for (const Case& cs : cases) {
    FrameCall c;
    c.width = cs.width;
    c.height = cs.height;
    c.targetWidth = cs.targetWidth;
    c.targetHeight = cs.targetHeight;
    c.what = cs.what;
    const FrameResult r = RunFrame(ctx.plugin, c);
    const std::string change = RecordChange(r);
    if (!change.empty()) return Fail(change);
    ++frames;
  }
  return Pass(Format("nothing written outside the reported rectangle (guard pages, canaries in "
                     "the padding) nor into the read-only source; HostWord0, HostWord1 and the "
                     "bytes after ResultHeight kept; %d frames", frames));
}

// Frames of many shapes flush against an inaccessible page at their start
// and at their end, with rows back to back and with padded rows; the target
// exactly the enlarged size.
Outcome CheckReads(const Context& ctx) {
  // Widths on both sides of 8, 16, 32 and 64 and four small heights. The frame count is 2 paddings
  // * 2 places * 16 * 4 = 256.
  const uint32_t widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 65};
  const uint32_t heights[] = {1, 2, 3, 5};
  const uint32_t k = static_cast<uint32_t>(ctx.factor);
  int frames = 0;
  // Padding 0 gives rows back to back; 3 adds three pixels per row. Flush places have no margin,
  // so any read before the first byte or past the last one faults.
  for (uint32_t padding : {0u, 3u}) {
    for (Place p : {Place::kFlushStart, Place::kFlushEnd}) {
      for (uint32_t w : widths) {
        for (uint32_t h : heights) {
          FrameCall c;
          c.width = w;
          c.height = h;
          c.sourcePitch = w + padding;
          c.sourcePlace = p;
          c.targetWidth = k * w;
          c.targetHeight = k * h;
          // The image is not inspected here: only a fault in the child fails this check.
          c.seed = w + h;
          RunFrame(ctx.plugin, c);
          ++frames;
        }
      }
    }
  }
  return Pass(Format("no read outside the source frame, %d frames from 1x1 to 65x5, flush at "
                     "either end, rows back to back and padded", frames));
}

// x87 arithmetic that needs several stack slots, on values the compiler
// cannot fold: (1.5 * 4 + 0.25) / 2 - 0.125 = 3. long double is x87 on x86.
__attribute__((noinline)) long double X87Compute() {
  // volatile static values force loads at run time. The result is 1.5 * 4 = 6, + 0.25 = 6.25, / 2
  // = 3.125, - 0.125 = 3.
  static volatile long double v[5] = {1.5L, 4.0L, 0.25L, 2.0L, 0.125L};
  return (v[0] * v[1] + v[2]) / v[3] - v[4];
}

#if defined(__x86_64__) || defined(__i386__)
constexpr bool kHasX87 = true;
// The tag word: 0xFFFF when every x87 stack slot is empty, as it must be
// between functions; MMX code marks them all in use until emms.
uint16_t X87TagWord() {
  // fnstenv stores control, status and tag words in 32-bit slots, then four more words, and masks
  // floating-point exceptions. fldenv at once reloads what was stored, undoing the masking.
  struct {
    uint32_t control, status, tag, rest[4];
  } env;
  __asm__ volatile("fnstenv %0\n\tfldenv %0" : "=m"(env));
  return static_cast<uint16_t>(env.tag);
}
#else
constexpr bool kHasX87 = false;
// No x87 here, so the tag word always reads as empty and only the arithmetic result is checked.
uint16_t X87TagWord() { return 0xFFFF; }
#endif

// Both cases use a target sized for 37x11. The tag word is read before X87Compute, so it shows the
// state the module left, not the computation's own.
Outcome CheckFpu(const Context& ctx) {
  const uint32_t k = static_cast<uint32_t>(ctx.factor);
  // A 37x11 frame, and the same width with no lines, into a target for 37x11.
  struct Case {
    uint32_t height;
    const char* what;
  };
  const Case cases[] = {{11, "a drawn frame"}, {0, "a frame of no lines"}};
  for (const Case& cs : cases) {
    FrameCall c;
    c.width = 37;
    c.height = cs.height;
    c.targetWidth = k * 37;
    c.targetHeight = k * 11;
    c.what = cs.what;
    RunFrame(ctx.plugin, c);
    const uint16_t tags = X87TagWord();
    const long double result = X87Compute();
    // The failure also gives the arithmetic result, which shows whether the leftover state
    // corrupted it.
    if (kHasX87 && tags != 0xFFFF) {
      return Fail(Format("after %s the x87 tag word is 0x%04X, not 0xFFFF (empty), and x87 "
                         "arithmetic gives %Lg instead of 3: the module leaves the MMX state "
                         "(no emms)", cs.what, tags, result));
    }
    if (result != 3.0L) {
      return Fail(Format("after %s x87 arithmetic gives %Lg instead of 3", cs.what, result));
    }
  }
  return Pass(kHasX87 ? "x87 arithmetic right and the tag word empty after every frame"
                      : "floating-point arithmetic right after every frame");
}

// Frames for the threads and determinism checks.
const Size kMixedSizes[] = {{320, 240}, {13, 5}, {1, 1}, {64, 9}, {37, 11}, {7, 2}, {100, 3}};

// Expected images are drawn by one thread first, each size seeded by its index. Four threads then
// draw every size six times, 168 frames in all, each starting at its own offset so that different
// sizes run at once. Every call builds its own buffers and record.
Outcome CheckThreads(const Context& ctx) {
  const uint32_t k = static_cast<uint32_t>(ctx.factor);
  constexpr int kThreads = 4;
  constexpr int kRounds = 6;
  const size_t n = sizeof(kMixedSizes) / sizeof(kMixedSizes[0]);
  auto call = [&](size_t i, uint32_t seed) {
    FrameCall c;
    c.width = kMixedSizes[i].width;
    c.height = kMixedSizes[i].height;
    c.targetWidth = k * c.width;
    c.targetHeight = k * c.height;
    c.seed = seed;
    return RunFrame(ctx.plugin, c).target;
  };
  std::vector<std::vector<uint16_t>> expected;
  for (size_t i = 0; i < n; ++i) expected.push_back(call(i, static_cast<uint32_t>(i)));

  SetActivity("%d threads calling the module at once", kThreads);
  std::atomic<int> mismatches{0};
  std::atomic<size_t> firstBad{n};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (size_t j = 0; j < n; ++j) {
          const size_t i = (j + static_cast<size_t>(t)) % n;
          // The answer is ignored: the call only has to happen among the frames.
          ctx.plugin.getInfo();  // its record is the entry-points check's
          if (call(i, static_cast<uint32_t>(i)) != expected[i]) {
            ++mismatches;
            // The exchange succeeds only while firstBad still holds n, so only the first mismatch
            // stored is named.
            size_t none = n;
            firstBad.compare_exchange_strong(none, i);
          }
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  if (mismatches != 0) {
    const Size& s = kMixedSizes[firstBad.load()];
    return Fail(Format("%d of %d frames drawn by %d threads at once differ from the same frames "
                       "drawn by one thread, first a %ux%u frame", mismatches.load(),
                       kThreads * kRounds * static_cast<int>(n), kThreads, s.width, s.height));
  }
  return Pass(Format("%d threads, %d frames each, the same bytes as one thread", kThreads,
                     kRounds * static_cast<int>(n)));
}

// The plain two-dimensional Scale2x rule, pixel by pixel; beyond each edge
// of the frame the edge pixels repeat.
std::vector<uint16_t> Scale2x(const std::vector<uint16_t>& src, uint32_t width, uint32_t height) {
  // The output is twice as wide and twice as high. Example: in a 2x2 frame A B / B C, pixel C has
  // B above and to the left, and C (repeated) to the right and below. Its top-left output becomes
  // B, and its other three stay C.
  std::vector<uint16_t> out(size_t{width} * height * 4);
  auto at = [&](int64_t x, int64_t y) {
    x = x < 0 ? 0 : x >= width ? width - 1 : x;
    y = y < 0 ? 0 : y >= height ? height - 1 : y;
    return src[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
  };
  const size_t outWidth = size_t{width} * 2;
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      const uint16_t e = at(x, y), b = at(x, y - 1), h = at(x, y + 1);
      const uint16_t d = at(x - 1, y), f = at(x + 1, y);
      // top is the output pixel (2x, 2y), and bottom is the same column one output row lower.
      uint16_t* top = &out[static_cast<size_t>(2 * y) * outWidth + static_cast<size_t>(2 * x)];
      uint16_t* bottom = top + outWidth;
      top[0] = (d == b && h != b && f != b) ? b : e;
      top[1] = (f == b && h != b && d != b) ? b : e;
      bottom[0] = (d == h && b != h && f != h) ? h : e;
      bottom[1] = (f == h && b != h && d != h) ? h : e;
    }
  }
  return out;
}

// With the rule: every image equals it. Without: the same frame gives the
// same image whatever came before, at any pitch and address, and the module
// draws every pixel of the rectangle that it reports.
Outcome CheckImage(const Context& ctx) {
  const uint32_t k = static_cast<uint32_t>(ctx.factor);
  // The rule only doubles, so any other factor fails before a frame is drawn.
  if (ctx.rule && k != 2) {
    return Fail(Format("the module enlarges %u times; the Scale2x rule doubles", k));
  }
  std::vector<Size> sizes;
  // 170 small sizes, the 7 mixed ones, and two long thin ones make 179 sizes. With two seeds each
  // that is 358 frames.
  for (uint32_t w = 1; w <= 34; ++w) {
    for (uint32_t h = 1; h <= 5; ++h) sizes.push_back({w, h});
  }
  for (const Size& s : kMixedSizes) sizes.push_back(s);
  sizes.push_back({257, 3});
  sizes.push_back({3, 100});
  int frames = 0;
  for (const Size& s : sizes) {
    for (uint32_t seed : {1u, 2u}) {
      FrameCall c;
      c.width = s.width;
      c.height = s.height;
      c.targetWidth = k * s.width;
      c.targetHeight = k * s.height;
      c.seed = seed;
      const FrameResult a = RunFrame(ctx.plugin, c);
      ++frames;
      // With factor 2 and no target padding the target pitch is 2 * width, so target and want
      // share their indexes.
      if (ctx.rule) {
        const std::vector<uint16_t> want = Scale2x(MakePixels(s.width, s.height, seed), s.width,
                                                   s.height);
        for (size_t i = 0; i < want.size(); ++i) {
          if (a.target[i] != want[i]) {
            return Fail(Format("pixel (%zu, %zu) of the %ux%u frame's image is 0x%04X; the Scale2x "
                               "rule gives 0x%04X", i % (2 * s.width), i / (2 * s.width), s.width,
                               s.height, a.target[i], want[i]));
          }
        }
        continue;
      }
      // The same frame again at another pitch, place and canary.
      c.sourcePitch = s.width + 5;
      // The second run uses a padded source with margins, a padded target not flush at its end,
      // and the other canary fill.
      c.sourcePlace = Place::kMargin;
      c.targetPitch = c.targetWidth + 3;
      c.targetFlushEnd = false;
      c.canary = 1;
      const FrameResult b = RunFrame(ctx.plugin, c);
      size_t undrawn = 0, first = 0;
      for (uint32_t y = 0; y < c.targetHeight; ++y) {
        for (uint32_t x = 0; x < c.targetWidth; ++x) {
          const size_t ia = size_t{y} * a.targetPitch + x, ib = size_t{y} * b.targetPitch + x;
          // A pixel counts as undrawn only when both runs left their own canary there; the two
          // fills differ, so a pixel the module really drew cannot match both.
          if (a.target[ia] == Canary(ia, 0) && b.target[ib] == Canary(ib, 1)) {
            if (undrawn++ == 0) first = size_t{y} * c.targetWidth + x;
            continue;
          }
          // Drawn pixels must be equal in both runs, whatever the pitch and the buffers'
          // addresses.
          if (a.target[ia] != b.target[ib]) {
            return Fail(Format("the same %ux%u frame gave two images: pixel (%u, %u) is 0x%04X, "
                               "then 0x%04X at another pitch and address", s.width, s.height, x,
                               y, a.target[ia], b.target[ib]));
          }
        }
      }
      if (undrawn != 0) {
        return Fail(Format("%zu of the %u pixels of the %ux%u frame's %ux%u image were never drawn, "
                           "first (%zu, %zu)", undrawn, c.targetWidth * c.targetHeight, s.width,
                           s.height, c.targetWidth, c.targetHeight, first % c.targetWidth,
                           first / c.targetWidth));
      }
    }
  }
  if (ctx.rule) {
    return Pass(Format("equals the Scale2x rule on %d frames, 1x1 to 320x240", frames));
  }
  return Pass(Format("%d frames, each drawn whole and the same at another pitch and address "
                     "(--rule scale2x also compares with the rule)", frames));
}

// ------------------------------------------------------------ the runner

struct Check {
  // A check whose needsFactor is set is skipped unless scale-factor ran and passed.
  const char* name;
  const char* description;
  Outcome (*run)(const Context&);
  bool needsFactor;
};

// Entry-points and scale-factor come first, because RunValidate keeps their outcomes for the
// checks after them.
const Check kChecks[] = {
    {"entry-points", "both entry points; RenderPluginGetInfo returns one record, same bytes, NUL in Name",
     CheckEntryPoints, false},
    {"scale-factor", "the factor, from the result sizes reported for frames that fit", CheckScaleFactor,
     false},
    {"refusal", "a target one column or one line short: nothing written, full size reported",
     CheckRefusal, true},
    {"writes", "nothing written outside the reported rectangle nor into the source; host's fields kept",
     CheckWrites, true},
    {"reads", "no read outside a source frame flush against inaccessible pages, also padded",
     CheckReads, true},
    {"fpu", "after a frame x87 arithmetic is right and (x86) the tag word is empty: MMX state emptied",
     CheckFpu, true},
    {"threads", "several threads at once on distinct records get the same bytes as one (RenderPluginGetInfo called among them)", CheckThreads,
     true},
    {"image", "deterministic and drawn whole; with --rule scale2x, equal to the Scale2x rule",
     CheckImage, true},
};

// Each child gets this many seconds through alarm before SIGALRM ends it.
constexpr int kCheckSeconds = 60;
// In an outcome's factor field: the module could not be loaded at all.
constexpr int kNotLoaded = -1;

// Repeats partial writes; on an error or a zero write it stops without a word.
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// A newline or tab in a detail would break the tab-separated RESULT line that the parent parses.
std::string OneLine(std::string text) {
  for (char& ch : text) {
    if (ch == '\n' || ch == '\t') ch = ' ';
  }
  return text;
}

// Loads the module and runs one check on it. A module that cannot be loaded
// fails the check with kNotLoaded in the factor field.
Outcome LoadAndRun(const std::string& path, const Check& check, int factor, bool rule) {
  // Loads the module afresh for each check: in a child that is a new process each time, and
  // in-process it is the same dlopen again.
  Context ctx;
  ctx.factor = factor;
  ctx.rule = rule;
  std::string error;
  if (!OpenPlugin(path, &ctx.plugin, &error)) {
    Outcome o = Fail(error);
    o.factor = kNotLoaded;
    return o;
  }
  return check.run(ctx);
}

// One check in a child process that loads the module itself.
Outcome RunInChild(const std::string& path, const Check& check, int factor, bool rule) {
  int fds[2];
  if (pipe(fds) != 0) return Fail(std::string("cannot make a pipe: ") + strerror(errno));
  // Flushing before fork keeps buffered output from being written twice, once by each process.
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return Fail(std::string("cannot start a process: ") + strerror(errno));
  }
  // The child closes the read end and reports through the write end. _exit skips atexit handlers
  // and stdio flushing in the child.
  if (pid == 0) {
    close(fds[0]);
    gReportFd = fds[1];
    CatchFatalSignals();
    alarm(kCheckSeconds);
    const Outcome o = LoadAndRun(path, check, factor, rule);
    WriteAll(fds[1], Format("RESULT\t%d\t%d\t", static_cast<int>(o.status), o.factor) +
                         OneLine(o.detail) + "\n");
    _exit(0);
  }
  // The parent closes its copy of the write end, so read sees end of file once the child has
  // ended.
  close(fds[1]);
  std::string text;
  char buffer[1024];
  // Reads until end of file, retrying a read cut short by a signal.
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  // Waits for the child so its status can be read, retrying on EINTR.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  std::string crash;
  size_t at = 0;
  // A RESULT line means the check finished and returns at once. Example: "RESULT\t0\t2\tdetail"
  // gives kPass (0, by the enum's order), factor 2 and the detail. Otherwise the last CRASH line
  // is kept.
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.compare(0, 7, "RESULT\t") == 0) {
      Outcome o;
      int s = 0;
      int consumed = 0;
      // %n is not counted in the return value, so 2 means both numbers were read; consumed marks
      // where the detail starts.
      if (sscanf(line.c_str() + 7, "%d\t%d\t%n", &s, &o.factor, &consumed) >= 2) {
        o.status = static_cast<Status>(s);
        o.detail = line.substr(7 + static_cast<size_t>(consumed));
        return o;
      }
    } else if (line.compare(0, 6, "CRASH\t") == 0) {
      crash = line.substr(6);
    }
  }
  // Example report: "segmentation fault: read just past the end of the source frame (...)".
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    std::string detail = SignalName(sig);
    if (sig == SIGALRM) detail = Format("no answer in %d s", kCheckSeconds);
    return Fail(detail + (crash.empty() ? "" : ": " + crash));
  }
  // No result and no signal: the process exited on its own before the check finished. -1 stands
  // for a status that is neither.
  return Fail(Format("the module ended the process (exit status %d) before the check finished",
                     WIFEXITED(status) ? WEXITSTATUS(status) : -1));
}

// An empty list selects everything. fnmatch without flags matches globs; example: "re*" selects
// refusal and reads.
bool Matches(const std::string& name, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return true;
  for (const std::string& p : patterns) {
    if (fnmatch(p.c_str(), name.c_str(), 0) == 0) return true;
  }
  return false;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char ch : text) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch < 0x20) {
      out += Format("\\u%04x", ch);
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out + "\"";
}

// The three words of the text report; the JSON report spells them in lower case.
const char* StatusWord(Status s) {
  return s == Status::kPass ? "PASS" : s == Status::kFail ? "FAIL" : "SKIP";
}

}  // namespace

// Only registers the options; RunValidate acts on them. CLI11's IsMember rejects any --rule value
// other than scale2x while parsing.
CLI::App* AddValidateCommand(CLI::App* app, ValidateOptions* options, std::string* plugin,
                             const std::string& pluginHelp) {
  CLI::App* validate = app->add_subcommand(
      "validate", "Check that a render plugin module keeps the contract of render_plugin.h.");
  validate->add_option("--plugin", *plugin, pluginHelp)->type_name("PATH");
  validate->add_flag("--list", options->list, "name every check with what it checks, and stop");
  validate->add_flag("--only-failed", options->onlyFailed, "show only the checks that do not pass");
  validate->add_option("--check", options->patterns,
                       "run only the checks matching PATTERN (a name or a glob; repeatable)");
  validate->add_flag("--in-process", options->inProcess,
                     "run the checks in this process, not each in a child (for a debugger: a "
                     "crash then ends the validator)");
  validate->add_flag("--json", options->json, "write the report as JSON on stdout");
  validate->add_option("--rule", options->rule,
                       "compare every image with this rule, computed here: scale2x")
      ->check(CLI::IsMember({"scale2x"}));
  return validate;
}

// Runs the selected checks in kChecks order and prints each line as it ends. The exit status is 0
// when nothing failed or was skipped, 1 otherwise, 2 for a pattern that matches no check.
int RunValidate(const std::string& plugin, const ValidateOptions& options) {
  if (options.list) {
    for (const Check& check : kChecks) printf("%-21s %s\n", check.name, check.description);
    return 0;
  }
  // Each pattern must match some check on its own, so a mistyped name stops the run before
  // anything is loaded.
  for (const std::string& p : options.patterns) {
    bool any = false;
    for (const Check& check : kChecks) any = any || Matches(check.name, {p});
    if (!any) {
      fprintf(stderr, "quorvix-host: validate: --check %s matches no check (see --list)\n",
              p.c_str());
      return 2;
    }
  }

  const bool rule = options.rule == "scale2x";

  struct Row {
    const Check* check;
    Outcome outcome;
  };
  std::vector<Row> rows;
  if (!options.json) printf("validating %s\n", plugin.c_str());
  fflush(stdout);
  // The outcomes of entry-points and scale-factor, kept for deciding whether later checks can run.
  Outcome entry, factor;
  bool entryRun = false, factorRun = false;
  for (const Check& check : kChecks) {
    const bool selected = Matches(check.name, options.patterns);
    // The two special checks are recognised by their functions, not by their names.
    const bool isEntry = check.run == CheckEntryPoints;
    const bool isFactor = check.run == CheckScaleFactor;
    // The entry points and the factor run whenever a check needs them; when
    // they were not asked for they show only if they fail.
    if (!selected && !isEntry && !isFactor) continue;
    // An unselected scale-factor still runs when any selected check needs the factor; an
    // unselected entry-points always runs.
    if (!selected && isFactor && !std::any_of(std::begin(kChecks), std::end(kChecks),
                                              [&](const Check& c) {
                                                return c.needsFactor &&
                                                       Matches(c.name, options.patterns);
                                              })) {
      continue;
    }
    Outcome o;
    // A module that entry-points could not load skips everything after it rather than failing each
    // check again.
    if (!isEntry && entryRun && entry.factor == kNotLoaded) {
      o = {Status::kSkip, "the module could not be loaded", 0};
    } else if (check.needsFactor && (!factorRun || factor.status != Status::kPass)) {
      o = {Status::kSkip, "needs the scale factor, which scale-factor could not find", 0};
    } else if (options.inProcess) {
      // factor.factor is valid here, because every check needing it has passed the test above.
      o = LoadAndRun(plugin, check, factor.factor, rule);
    } else {
      o = RunInChild(plugin, check, factor.factor, rule);
    }
    if (isEntry) {
      entry = o;
      entryRun = true;
    }
    if (isFactor) {
      factor = o;
      factorRun = true;
    }
    // Unselected checks are hidden only when they pass; their failures and skips are listed and
    // counted.
    if (!selected && o.status == Status::kPass) continue;
    rows.push_back({&check, o});
    if (!options.json && !(options.onlyFailed && o.status == Status::kPass)) {
      printf("%s  %-21s %s\n", StatusWord(o.status), check.name, o.detail.c_str());
      fflush(stdout);
    }
  }

  int passed = 0, failed = 0, skipped = 0;
  for (const Row& row : rows) {
    passed += row.outcome.status == Status::kPass;
    failed += row.outcome.status == Status::kFail;
    skipped += row.outcome.status == Status::kSkip;
  }
  // The JSON is written only at the end. --only-failed drops passing rows from it, but the counts
  // still include them.
  if (options.json) {
    printf("{\n  \"plugin\": %s,\n  \"rule\": %s,\n  \"checks\": [\n", JsonString(plugin).c_str(),
           rule ? "\"scale2x\"" : "null");
    bool first = true;
    for (const Row& row : rows) {
      if (options.onlyFailed && row.outcome.status == Status::kPass) continue;
      printf("%s    {\"name\": %s, \"status\": \"%s\", \"detail\": %s}", first ? "" : ",\n",
             JsonString(row.check->name).c_str(),
             row.outcome.status == Status::kPass   ? "pass"
             : row.outcome.status == Status::kFail ? "fail"
                                                   : "skip",
             JsonString(row.outcome.detail).c_str());
      first = false;
    }
    printf("\n  ],\n  \"passed\": %d,\n  \"failed\": %d,\n  \"skipped\": %d\n}\n", passed, failed,
           skipped);
  } else {
    printf("%zu check%s: %d passed, %d failed, %d skipped\n", rows.size(),
           rows.size() == 1 ? "" : "s", passed, failed, skipped);
  }
  // A skip also gives status 1, so a run counts as good only when every listed check passed.
  return failed == 0 && skipped == 0 ? 0 : 1;
}

}  // namespace host
