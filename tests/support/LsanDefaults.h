#pragma once

// Sanitizer settings compiled into every test program (each test main includes this), since
// environment variables do not reach discovered tests or the child programs they start. Leaks
// inside system libraries that live for the whole process (D-Bus, fontconfig, X11) are
// suppressed. Include in exactly one file of a program.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libdbus\nleak:libglib\nleak:libgobject\nleak:libX11\n"
           "leak:libxcb\nleak:libEGL\nleak:libGLX\n";
}

extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1:abort_on_error=0";
}
extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
