#pragma once
// A host installs its own X error handler; a test or tool that opens windows without
// being a framework application has none, and Xlib's default one exits the process on
// harmless errors (a window manager's atom missing under a bare virtual display).
#include <dlfcn.h>

namespace torvane::test
{

inline void ignoreX11Errors()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);

    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
        if (auto setHandler = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}

} // namespace torvane::test
