// Linked into the Qt test programs of the sanitizer build only. Qt's font
// engine asks fontconfig for fallback fonts, and fontconfig keeps a few bytes
// of each answer and of its parsed configuration that it never frees; the
// sanitizer's fast stacks end inside fontconfig, so only that library is
// excused. Nothing of ours is.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
