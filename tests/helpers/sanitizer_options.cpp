// Tests ask for absurd amounts of memory on purpose and expect a refusal, not a report.

extern "C" [[gnu::visibility("default")]] const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}

extern "C" [[gnu::visibility("default")]] const char *__tsan_default_options()
{
    return "allocator_may_return_null=1";
}

extern "C" [[gnu::visibility("default")]] const char *__ubsan_default_options()
{
    return "print_stacktrace=1";
}
