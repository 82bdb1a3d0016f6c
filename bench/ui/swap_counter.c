/* Counts the frames a program presents, for the window benchmark. Preloaded into the
 * launcher (SDL_GL_SwapWindow) and into the reference program (glXSwapBuffers); the
 * count lives in a shared file mapping named by SWAP_COUNTER_FILE, so the benchmark
 * reads it without any help from the program being measured. */
#define _GNU_SOURCE  // NOLINT(bugprone-reserved-identifier): asks glibc for RTLD_NEXT
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static volatile uint64_t* counter;

__attribute__((constructor)) static void open_counter(void) {
  const char* path = getenv("SWAP_COUNTER_FILE");
  if (path == NULL) return;
  int fd = open(path, O_RDWR);
  if (fd < 0) return;
  void* map = mmap(NULL, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (map != MAP_FAILED) counter = map;
}

static void count(void) {
  if (counter) __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
}

// NOLINTNEXTLINE(readability-identifier-naming): the interposed library's own name
void SDL_GL_SwapWindow(void* window) {
  static void (*real)(void*);
  if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
  count();
  real(window);
}

// NOLINTNEXTLINE(readability-identifier-naming): the interposed library's own name
void glXSwapBuffers(void* display, unsigned long drawable) {
  static void (*real)(void*, unsigned long);
  if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "glXSwapBuffers");
  count();
  real(display, drawable);
}

/* A frame that changed little is shown with glXCopySubBufferMESA instead of a swap.
 * The launcher looks that function up through SDL, so the lookup hands out a wrapper
 * that counts it as a presented frame too. */
typedef void (*copy_sub_buffer_fn)(void*, unsigned long, int, int, int, int);
static copy_sub_buffer_fn real_copy_sub_buffer;

static void counting_copy_sub_buffer(void* display, unsigned long drawable, int x, int y, int width,
                                     int height) {
  count();
  real_copy_sub_buffer(display, drawable, x, y, width, height);
}

// NOLINTNEXTLINE(readability-identifier-naming): the interposed library's own name
void* SDL_GL_GetProcAddress(const char* name) {
  static void* (*real)(const char*);
  if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "SDL_GL_GetProcAddress");
  void* found = real(name);
  if (found != NULL && strcmp(name, "glXCopySubBufferMESA") == 0) {
    *(void**)&real_copy_sub_buffer = found;
    return (void*)counting_copy_sub_buffer;
  }
  return found;
}
