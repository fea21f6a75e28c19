#pragma once

// Leaks inside system libraries that live for the whole process (D-Bus, fontconfig, X11), for
// programs that LSAN_OPTIONS does not reach (ctest hands a test only the first entry of its
// environment list; child programs started by tests). Include in exactly one file of a program.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libdbus\nleak:libglib\nleak:libgobject\nleak:libX11\n"
           "leak:libxcb\nleak:libEGL\nleak:libGLX\n";
}
