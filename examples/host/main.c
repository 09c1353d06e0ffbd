/* A complete minimal host for a render plugin module: loads the module,
 * checks both entry points, shows the display name, fills one frame, has the
 * module enlarge it and tells a drawn frame from a refused one.
 *
 *   example-host [MODULE]
 *
 * Without an argument it loads the installed Quorvix module, whose path the
 * build gives as QUORVIX_MODULE_PATH. Exit status: 0 the frame was drawn,
 * 1 the module could not be used or refused the frame. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "render_plugin.h"

#define SOURCE_WIDTH 320
#define SOURCE_HEIGHT 240

int main(int argc, char** argv) {
#ifdef QUORVIX_MODULE_PATH
  const char* path = argc > 1 ? argv[1] : QUORVIX_MODULE_PATH;
#else
  if (argc < 2) {
    fprintf(stderr, "usage: %s MODULE\n", argv[0]);
    return 1;
  }
  const char* path = argv[1];
#endif

  /* dlopen searches the library path for a name without a slash. */
  char file[4096];
  snprintf(file, sizeof(file), "%s%s", strchr(path, '/') ? "" : "./", path);
  void* module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return 1;
  }

  /* Both entry points, looked up by name. (Through a union: ISO C has no
   * conversion from the object pointer dlsym returns to a function pointer.) */
  union {
    void* object;
    RenderPluginGetInfoFn function;
  } getInfo;
  union {
    void* object;
    RenderPluginOutputFn function;
  } output;
  getInfo.object = dlsym(module, "RenderPluginGetInfo");
  output.object = dlsym(module, "RenderPluginOutput");
  if (getInfo.object == NULL || output.object == NULL) {
    fprintf(stderr, "%s is not a render plugin: no %s\n", path,
            getInfo.object == NULL ? "RenderPluginGetInfo" : "RenderPluginOutput");
    dlclose(module);
    return 1;
  }

  const RenderPluginInfo* info = getInfo.function();
  if (info == NULL) {
    fprintf(stderr, "%s: RenderPluginGetInfo returned no record\n", path);
    dlclose(module);
    return 1;
  }
  /* The name is NUL-terminated within its field; read no further. */
  const char* nul = memchr(info->Name, 0, sizeof(info->Name));
  const size_t nameLength = nul != NULL ? (size_t)(nul - info->Name) : sizeof(info->Name);
  printf("module  %s\n", path);
  printf("name    %.*s\n", (int)nameLength, info->Name);
  printf("flags   0x%08X\n", (unsigned)info->Flags);

  /* One frame: diagonal stripes of two colours, and a target of twice the
   * size, as a 2x plugin needs. */
  Pixel16* frame = malloc(sizeof(Pixel16) * SOURCE_WIDTH * SOURCE_HEIGHT);
  Pixel16* screen = calloc((size_t)SOURCE_WIDTH * 2 * SOURCE_HEIGHT * 2, sizeof(Pixel16));
  if (frame == NULL || screen == NULL) {
    fprintf(stderr, "out of memory\n");
    return 1;
  }
  for (int y = 0; y < SOURCE_HEIGHT; ++y) {
    for (int x = 0; x < SOURCE_WIDTH; ++x) {
      frame[y * SOURCE_WIDTH + x] = ((x + y) / 8) % 2 ? 0xF800 : 0x001F;
    }
  }

  RenderPluginOutputParams p;
  memset(&p, 0, sizeof(p));
  p.SourcePixels = frame;
  p.SourcePitch = SOURCE_WIDTH * sizeof(Pixel16);
  p.SourceWidth = SOURCE_WIDTH;
  p.SourceHeight = SOURCE_HEIGHT;
  p.TargetPixels = screen;
  p.TargetPitch = SOURCE_WIDTH * 2 * sizeof(Pixel16);
  p.TargetWidth = SOURCE_WIDTH * 2;
  p.TargetHeight = SOURCE_HEIGHT * 2;
  output.function(&p);

  /* The module reports the size it needs; a bigger one than the target means
   * that it refused the frame and drew nothing. */
  int status = 0;
  if (p.ResultWidth > p.TargetWidth || p.ResultHeight > p.TargetHeight) {
    printf("refused a %ux%u frame: the module needs %ux%u, the target holds %ux%u\n",
           (unsigned)p.SourceWidth, (unsigned)p.SourceHeight, (unsigned)p.ResultWidth,
           (unsigned)p.ResultHeight, (unsigned)p.TargetWidth, (unsigned)p.TargetHeight);
    status = 1;
  } else {
    printf("result  %ux%u from a %ux%u frame\n", (unsigned)p.ResultWidth,
           (unsigned)p.ResultHeight, (unsigned)p.SourceWidth, (unsigned)p.SourceHeight);
  }

  free(screen);
  free(frame);
  dlclose(module);
  return status;
}
