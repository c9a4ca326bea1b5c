// Linked only into the sanitizer build's GL test programs; see CMakeLists.txt.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
