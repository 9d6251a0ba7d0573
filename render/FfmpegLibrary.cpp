/*
 * Opens FFmpeg's five libraries at run time and fills one pointer for each function in
 * KAVO_FFMPEG_FUNCTIONS. The same list is expanded three times: to define the pointers, to build
 * functionNames, and to assign the addresses. This keeps an entry's index identical in
 * functionNames, FunctionAddresses and the assignment order. findFunctions opens and looks up
 * without touching the pointers, and load runs it once with the build's names before writing them.
 */
#include "render/FfmpegLibrary.h"

#if KAVO_HAS_FFMPEG

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

namespace kavo::ffmpeg
{

// Found by the build (app/CMakeLists.txt) from the libraries pkg-config named.
const LibraryNames builtLibraryNames = { KAVO_AVUTIL_LIBRARY, KAVO_SWRESAMPLE_LIBRARY, KAVO_SWSCALE_LIBRARY,
                                         KAVO_AVCODEC_LIBRARY, KAVO_AVFORMAT_LIBRARY };

// Each pointer has exactly the type of the function it replaces, so calls through it are checked
// like direct calls.
#define KAVO_FFMPEG_DEFINE_POINTER(library, name) decltype (&::name) name = nullptr;
KAVO_FFMPEG_FUNCTIONS (KAVO_FFMPEG_DEFINE_POINTER)
#undef KAVO_FFMPEG_DEFINE_POINTER

namespace
{
#if JUCE_WINDOWS
void* openLibrary (const char* name) { return (void*) LoadLibraryA (name); }
void* findSymbol (void* library, const char* name) { return (void*) GetProcAddress ((HMODULE) library, name); }
#else
// RTLD_NOW resolves all of a library's symbols when it opens, so a library with unmet dependencies
// fails here rather than at a later call.
void* openLibrary (const char* name) { return dlopen (name, RTLD_NOW | RTLD_LOCAL); }
void* findSymbol (void* library, const char* name) { return dlsym (library, name); }
#endif

struct FunctionName
{
    Library library;
    const char* name;
};

#define KAVO_FFMPEG_NAME(library, name) FunctionName { library, #name },
constexpr FunctionName functionNames[] = { KAVO_FFMPEG_FUNCTIONS (KAVO_FFMPEG_NAME) };
#undef KAVO_FFMPEG_NAME
} // namespace

bool findFunctions (const LibraryNames& names, FunctionAddresses& addresses)
{
    std::array<void*, libraryCount> libraries {};
    FunctionAddresses found {};
    bool complete = true;
    // Libraries open in enum order and stop at the first failure; later ones are then not
    // attempted.
    for (size_t i = 0; i < libraries.size() && complete; ++i)
        complete = (libraries[i] = openLibrary (names[i])) != nullptr;
    // The entry's enum value picks its library, and found[i] pairs with functionNames[i].
    for (size_t i = 0; i < found.size() && complete; ++i)
        complete = (found[i] = findSymbol (libraries[(size_t) functionNames[i].library], functionNames[i].name)) != nullptr;
    // Writing addresses only on success keeps a partial lookup from ever reaching the caller.
    if (complete)
        addresses = found;
    return complete;
}

bool load()
{
    // A function's static is initialised once, by the first caller, while any other
    // waits: the pointers are set before any caller sees true.
    static const bool loaded = []
    {
        FunctionAddresses found {};
        if (! findFunctions (builtLibraryNames, found))
            return false;
        size_t next = 0;
// next advances in list order, so the i-th address found goes to the i-th listed pointer.
#define KAVO_FFMPEG_SET_POINTER(library, name) name = reinterpret_cast<decltype (name)> (found[next++]);
        KAVO_FFMPEG_FUNCTIONS (KAVO_FFMPEG_SET_POINTER)
#undef KAVO_FFMPEG_SET_POINTER
        return true;
    }();
    return loaded;
}

} // namespace kavo::ffmpeg

#endif
